// What the byte-path tests share: the layer's async file source over a
// fixture, libavformat opened on a file name or over a CAsyncReaderIO, and
// the packets read from either, as records to compare.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pins/async_reader_io.h"
#include "platform/dshow.h"
#include "platform/graph/async_file_source.h"
#include "platform/common/interface_ptr.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct FormatCloser {
    void operator()(AVFormatContext* pContext) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// The fixture opened by name, with its stream information found; null when
// the library cannot open it.
FormatPtr OpenByName(const std::string& path);
// The container opened over the io's context, with its stream information
// found: the library's result (0 or a negative error).
int OpenOverIO(CAsyncReaderIO* pIO, FormatPtr* pFormat);

struct PacketRecord {
    int m_stream;
    int64_t m_pts;
    int64_t m_dts;
    int m_size;
    int m_flags;
    uint32_t m_crc;

    bool operator==(const PacketRecord& other) const;
};
std::ostream& operator<<(std::ostream& out, const PacketRecord& packet);

// Up to cMax packets by av_read_frame; *pResult gets the result that ended
// the reading (0 when cMax ended it).
std::vector<PacketRecord> ReadPackets(AVFormatContext* pFormat, size_t cMax, int* pResult = nullptr);

// The layer's async file source (through CoCreateInstance) with the fixture
// loaded; its filter, the source object and its reader.
struct LoadedSource {
    CInterfacePtr<IBaseFilter> m_pFilter;
    CAsyncFileSource* m_pSource = nullptr;
    CInterfacePtr<IAsyncReader> m_pReader;
};
HRESULT LoadAsyncSource(const std::string& path, LoadedSource* pLoaded);

WString WideAscii(const std::string& ascii);
