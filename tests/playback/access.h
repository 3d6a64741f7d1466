// Test access to the splitter's time conversions and seek-stream choice.
#pragma once

#include "filter/orva_splitter.h"

struct CORVASplitterTestAccess {
    static REFERENCE_TIME ToReferenceTime(const CORVASplitter& f, int64_t t, int num, int den, bool bSubtractStart)
    {
        return f.ConvertTimestampToRT(t, num, den, bSubtractStart);
    }
    static int64_t ToTimestamp(const CORVASplitter& f, REFERENCE_TIME rt, int num, int den)
    {
        return f.ConvertRTToTimestamp(rt, num, den);
    }
    static int SeekStream(CORVASplitter& f) { return f.GetSeekStream(); }
    // The demux thread's read and seek, as if it ran on a filter without a
    // file (its packet record made as the thread makes it).
    static HRESULT ReadAndSeekWithoutAFile(CORVASplitter& f)
    {
        f.m_pkt = av_packet_alloc();
        const HRESULT hrRead = f.DemuxNextPacket();
        REFERENCE_TIME rtKeyFrame = 0;
        const HRESULT hrSeek = f.DemuxSeek(10000000, &rtKeyFrame);
        av_packet_free(&f.m_pkt);
        return FAILED(hrRead) && hrSeek == S_OK ? S_OK : E_FAIL;
    }
    // As if the container had said so at the open.
    static void SetContainerDuration(CORVASplitter& f, REFERENCE_TIME rt)
    {
        f.m_rtDuration = rt;
        f.m_rtNewStop = rt;
    }
};
