// Read access to the splitter's private state, for tests only.
#pragma once

#include "filter/orva_splitter.h"

// Static getters that let a test read a CORVASplitter's private members through a const reference,
// without widening the filter's own interface. They take no lock themselves. The references and
// raw pointers they return lead into the filter's state, so use them only while the filter lives.
struct CORVASplitterTestAccess {
    static const WString& FileName(const CORVASplitter& f) { return f.m_fileName; }
    static AVFormatContext* FormatContext(const CORVASplitter& f) { return f.m_avFormat; }
    // The index is not checked here: type must be from 0 to kStreamTypeCount - 1.
    static const CStreamList& Streams(const CORVASplitter& f, int type) { return f.m_streams[type]; }
    static const std::vector<CORVAOutputPin*>& Pins(const CORVASplitter& f) { return f.Pins(); }
    static int Program(const CORVASplitter& f) { return f.m_program; }
    static bool IsMatroska(const CORVASplitter& f) { return f.m_bMatroska; }
    static bool IsAVI(const CORVASplitter& f) { return f.m_bAVI; }
    static FILTER_STATE State(const CORVASplitter& f) { return f.m_State; }

    static REFERENCE_TIME Duration(const CORVASplitter& f) { return f.m_rtDuration; }
    // Each position is loaded on its own, so two of them agree only while no other thread is
    // changing them.
    static REFERENCE_TIME Start(const CORVASplitter& f) { return f.m_rtStart.load(); }
    static REFERENCE_TIME Stop(const CORVASplitter& f) { return f.m_rtStop.load(); }
    static REFERENCE_TIME Current(const CORVASplitter& f) { return f.m_rtCurrent.load(); }
    static REFERENCE_TIME NewStart(const CORVASplitter& f) { return f.m_rtNewStart.load(); }
    static REFERENCE_TIME NewStop(const CORVASplitter& f) { return f.m_rtNewStop.load(); }
    static double Rate(const CORVASplitter& f) { return f.m_dRate.load(); }
};
