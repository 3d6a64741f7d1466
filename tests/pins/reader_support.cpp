/*
 * Gives tests two ways into libavformat, by file name or over a CAsyncReaderIO, and turns the
 * packets of either into records that compare by value. A packet's bytes are kept only as size and
 * CRC, so the records outlive the packets and the context. Opening over the io needs an async
 * source loaded first, whose reader the io is made from.
 */
#include "pins/reader_support.h"

extern "C" {
#include <libavutil/crc.h>
}

void FormatCloser::operator()(AVFormatContext* pContext) const
{
    avformat_close_input(&pContext);
}

FormatPtr OpenByName(const std::string& path)
{
    AVFormatContext* pContext = nullptr;
    // The "file:" prefix keeps a colon in the path from being taken for a protocol. A failed open
    // leaves no context to close.
    if (avformat_open_input(&pContext, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return nullptr;
    FormatPtr pFormat(pContext);
    if (avformat_find_stream_info(pContext, nullptr) < 0)
        return nullptr;
    return pFormat;
}

int OpenOverIO(CAsyncReaderIO* pIO, FormatPtr* pFormat)
{
    AVFormatContext* pContext = avformat_alloc_context();
    if (pContext == nullptr)
        return AVERROR(ENOMEM);
    // The io's context has to be in place before the open, which gets no name. With the custom
    // flag, closing the format leaves pb alone, so the io must outlive *pFormat.
    pContext->pb = pIO->Context();
    pContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    int result = avformat_open_input(&pContext, nullptr, nullptr, nullptr);
    // The library has already freed the context here, even though it was allocated above.
    if (result < 0)
        return result;
    pFormat->reset(pContext);
    result = avformat_find_stream_info(pContext, nullptr);
    if (result < 0)
        pFormat->reset();
    return result < 0 ? result : 0;
}

bool PacketRecord::operator==(const PacketRecord& other) const
{
    return m_stream == other.m_stream && m_pts == other.m_pts && m_dts == other.m_dts && m_size == other.m_size &&
        m_flags == other.m_flags && m_crc == other.m_crc;
}

std::ostream& operator<<(std::ostream& out, const PacketRecord& packet)
{
    return out << "{stream " << packet.m_stream << " pts " << packet.m_pts << " dts " << packet.m_dts << " size "
               << packet.m_size << " flags " << packet.m_flags << " crc " << packet.m_crc << "}";
}

std::vector<PacketRecord> ReadPackets(AVFormatContext* pFormat, size_t cMax, int* pResult)
{
    std::vector<PacketRecord> packets;
    AVPacket* pPacket = av_packet_alloc();
    const AVCRC* pTable = av_crc_get_table(AV_CRC_32_IEEE_LE);
    int result = 0;
    while (packets.size() < cMax) {
        result = av_read_frame(pFormat, pPacket);
        if (result < 0)
            break;
        // A packet without data counts as CRC 0.
        const uint32_t crc = pPacket->data != nullptr
            ? av_crc(pTable, UINT32_MAX, pPacket->data, static_cast<size_t>(pPacket->size)) ^ UINT32_MAX
            : 0;
        packets.push_back(
            {pPacket->stream_index, pPacket->pts, pPacket->dts, pPacket->size, pPacket->flags, crc});
        av_packet_unref(pPacket);
    }
    av_packet_free(&pPacket);
    if (pResult != nullptr)
        *pResult = result;
    return packets;
}

HRESULT LoadAsyncSource(const std::string& path, LoadedSource* pLoaded)
{
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  pLoaded->m_pFilter.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    pLoaded->m_pSource = CAsyncFileSource::FromFilter(pLoaded->m_pFilter.Get());
    if (pLoaded->m_pSource == nullptr)
        return E_NOINTERFACE;
    // From here a failure leaves the filter and source in *pLoaded; m_pSource is a plain pointer,
    // good while the filter lives.
    hr = pLoaded->m_pSource->Load(WideAscii(path).c_str(), nullptr);
    if (FAILED(hr))
        return hr;
    return pLoaded->m_pSource->OutputPin()->QueryInterface(IID_IAsyncReader, pLoaded->m_pReader.ReceiveVoid());
}

WString WideAscii(const std::string& ascii)
{
    return WString(ascii.begin(), ascii.end());
}
