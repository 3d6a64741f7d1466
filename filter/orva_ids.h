// The filter's own identifiers, for the module and for programs that create
// the filter through COM (the conformance program).
#pragma once

#include "platform/dshow.h"

// {6B0F4E0A-3C3B-4E52-9F4D-2E1C0A7D5B11}: the filter's class.
ORVA_DEFINE_GUID(CLSID_ORVASplitter, 0x6B0F4E0A, 0x3C3B, 0x4E52, 0x9F, 0x4D, 0x2E, 0x1C, 0x0A, 0x7D, 0x5B, 0x11);
// {5101DA13-B09F-4DAE-8858-22C58C8AF924}: the splitter's class, the filter
// with an input pin that reads through an upstream IAsyncReader.
ORVA_DEFINE_GUID(CLSID_ORVAStreamSplitter, 0x5101DA13, 0xB09F, 0x4DAE, 0x88, 0x58, 0x22, 0xC5, 0x8C, 0x8A, 0xF9, 0x24);
// {8E1A2C4D-5B6F-4A70-9C8D-1E2F3A4B5C6D}: the subtype under MEDIATYPE_Stream
// of the filter's source-filter entry (the check bytes), and of the file type
// that GetCurFile reports.
ORVA_DEFINE_GUID(MEDIASUBTYPE_ORVASource, 0x8E1A2C4D, 0x5B6F, 0x4A70, 0x9C, 0x8D, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D);

constexpr const WCHAR* kFilterName = OLESTR("orva dshow source filter");
constexpr const WCHAR* kSplitterName = OLESTR("orva dshow splitter");
