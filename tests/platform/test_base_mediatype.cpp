// CMediaType and the media-type helpers: deep copies that own their format
// block and pUnk reference, and equality over the GUIDs and format bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/base/mediatype.h"
#include "platform/linux/test_hooks.h"

namespace {

ORVA_DEFINE_GUID(kSubtypeA, 0x11111111, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ORVA_DEFINE_GUID(kSubtypeB, 0x22222222, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

const BYTE kFormat[] = {1, 2, 3, 4, 5};

// The common starting point: two calls give equal types with separate five-byte format blocks, so
// a test can change one and compare it with the other.
CMediaType MakeType()
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&kSubtypeA);
    mt.SetFormatType(&FORMAT_VideoInfo);
    // Setting the format allocates and can fail; without this check later comparisons would run on
    // a type with no block.
    EXPECT_TRUE(mt.SetFormat(kFormat, sizeof(kFormat)));
    mt.SetSampleSize(4096);
    return mt;
}

// Counts its references, as a pUnk of a media type would be counted.
struct CCountingUnknown : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    std::atomic<LONG> m_cRef{1};
};

TEST(BaseMediaType, CopiesOwnTheirFormatBlock)
{
    const CMediaType original = MakeType();
    CMediaType copy(original);
    ASSERT_EQ(copy.FormatLength(), sizeof(kFormat));
    // Different addresses with equal contents show a deep copy. A shared block would be freed
    // twice and would let the write below reach the original.
    EXPECT_NE(copy.Format(), original.Format());
    EXPECT_TRUE(copy == original);

    copy.Format()[0] = 99;
    EXPECT_EQ(original.Format()[0], 1);
    EXPECT_TRUE(copy != original);

    CMediaType assigned;
    assigned = original;
    EXPECT_TRUE(assigned == original);
    const CMediaType& self = assigned;
    assigned = self;  // self-assignment keeps the block
    ASSERT_NE(assigned.Format(), nullptr);
    EXPECT_EQ(std::memcmp(assigned.Format(), kFormat, sizeof(kFormat)), 0);

    CMediaType moved(std::move(assigned));
    EXPECT_TRUE(moved == original);
    // The block went to the new object, and the source must no longer point to it, or both
    // destructors would free it.
    EXPECT_EQ(assigned.Format(), nullptr);
}

TEST(BaseMediaType, EqualityComparesGuidsAndFormatBytesOnly)
{
    struct Case {
        const char* change;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*apply)(CMediaType&);
        bool equal;
    };
    // The format cases touch only the end of the block: the last byte 5 becomes 250 after the XOR
    // with 0xFF, and a length of 4 drops it, so a comparison that stops early would fail. The
    // final three change fields that equality must ignore.
    const Case cases[] = {
        {"major type", [](CMediaType& mt) { mt.SetType(&MEDIATYPE_Audio); }, false},
        {"subtype", [](CMediaType& mt) { mt.SetSubtype(&kSubtypeB); }, false},
        {"format type", [](CMediaType& mt) { mt.SetFormatType(&FORMAT_WaveFormatEx); }, false},
        {"format byte", [](CMediaType& mt) { mt.Format()[4] ^= 0xFF; }, false},
        {"format length", [](CMediaType& mt) { mt.ReallocFormatBuffer(4); }, false},
        {"no format", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, false},
        {"sample size", [](CMediaType& mt) { mt.SetSampleSize(1); }, true},
        {"variable size", [](CMediaType& mt) { mt.SetVariableSize(); }, true},
        {"temporal compression", [](CMediaType& mt) { mt.SetTemporalCompression(TRUE); }, true},
    };
    const CMediaType reference = MakeType();
    for (const Case& c : cases) {
        CMediaType changed = MakeType();
        c.apply(changed);
        // Compared in both directions, so an operator that looks only at its left operand's format
        // length would be noticed.
        EXPECT_EQ(changed == reference, c.equal ? TRUE : FALSE) << c.change;
        EXPECT_EQ(reference == changed, c.equal ? TRUE : FALSE) << c.change;
    }
}

TEST(BaseMediaType, SampleSizeAndInitialState)
{
    CMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_EQ(mt.FormatLength(), 0u);

    // Zero is how a variable sample size is set; any non-zero size makes the type fixed again.
    mt.SetSampleSize(0);
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 0u);
    mt.SetSampleSize(188);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 188u);
}

TEST(BaseMediaType, TaskMemoryCopiesCountThePunkReference)
{
    // Declared before mt, so it is destroyed after it and mt can still reach it.
    CCountingUnknown unk;
    CMediaType mt = MakeType();
    mt.pUnk = &unk;
    unk.AddRef();  // the reference that mt owns

    AM_MEDIA_TYPE* pCopy = CreateMediaType(&mt);
    ASSERT_NE(pCopy, nullptr);
    // One reference each for the test, mt and the copy.
    EXPECT_EQ(unk.m_cRef.load(), 3);
    EXPECT_EQ(std::memcmp(pCopy->pbFormat, kFormat, sizeof(kFormat)), 0);
    DeleteMediaType(pCopy);
    EXPECT_EQ(unk.m_cRef.load(), 2);

    // A copy that runs out of memory has neither a block nor a reference.
    OrvaTestFailTaskMemAllocs(1);
    HRESULT hr = S_OK;
    CMediaType failed(mt, &hr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(failed.pUnk, nullptr);
    EXPECT_EQ(failed.Format(), nullptr);
    EXPECT_EQ(unk.m_cRef.load(), 2);
    // Left uninitialised, so the null checks show that a failing copy still writes both fields.
    AM_MEDIA_TYPE raw;
    OrvaTestFailTaskMemAllocs(1);
    EXPECT_EQ(CopyMediaType(&raw, &mt), E_OUTOFMEMORY);
    EXPECT_EQ(raw.pUnk, nullptr);
    EXPECT_EQ(raw.pbFormat, nullptr);
    // The failure is set up again before each attempt.
    OrvaTestFailTaskMemAllocs(1);
    EXPECT_EQ(CreateMediaType(&mt), nullptr);
    EXPECT_EQ(unk.m_cRef.load(), 2);

    FreeMediaType(mt);
    EXPECT_EQ(unk.m_cRef.load(), 1);
    // The pointer is cleared along with the release, so mt's destructor does not release a second
    // time.
    EXPECT_EQ(mt.pUnk, nullptr);
}

TEST(BaseMediaType, PartialMatchesForConnectionRequests)
{
    const CMediaType full = MakeType();
    // Only the major type is given; the missing subtype and format type act as wildcards when
    // matching.
    CMediaType partial(&MEDIATYPE_Video);
    EXPECT_TRUE(partial.IsPartiallySpecified());
    EXPECT_FALSE(full.IsPartiallySpecified());
    EXPECT_TRUE(full.MatchesPartial(&partial));
    partial.SetSubtype(&kSubtypeB);
    EXPECT_FALSE(full.MatchesPartial(&partial));
    partial.SetSubtype(&kSubtypeA);
    partial.SetFormatType(&FORMAT_VideoInfo);
    EXPECT_FALSE(full.MatchesPartial(&partial));  // a format type brings its bytes
    partial.SetFormat(kFormat, sizeof(kFormat));
    // Once a format type is named, subtype, format type and all five bytes have to agree.
    EXPECT_TRUE(full.MatchesPartial(&partial));
}

}  // namespace
