// The module's two classes, the source filter and the splitter: their factory
// templates and the setup data from which registration builds their
// filter-mapper entries.
#include "filter/orva_splitter.h"
#include "filter/stream_splitter.h"
#include "platform/base/classfactory.h"

namespace {

WCHAR g_wszVideoOutput[] = OLESTR("Video Output");
WCHAR g_wszAudioOutput[] = OLESTR("Audio Output");
WCHAR g_wszInput[] = OLESTR("Input");

const AMOVIESETUP_MEDIATYPE g_sudVideoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_MEDIATYPE g_sudAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_MEDIATYPE g_sudStreamType = {&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL};

const AMOVIESETUP_PIN g_sudPins[] = {
    {g_wszVideoOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudVideoType},
    {g_wszAudioOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudAudioType},
};

const AMOVIESETUP_FILTER g_sudFilter = {&CLSID_ORVASplitter, kFilterName, MERIT_NORMAL, 2, g_sudPins};

// Any byte stream in, the streams out. MERIT_UNLIKELY: intelligent connect
// tries the system's own splitters first.
const AMOVIESETUP_PIN g_sudSplitterPins[] = {
    {g_wszInput, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudStreamType},
    {g_wszVideoOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudVideoType},
    {g_wszAudioOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudAudioType},
};

const AMOVIESETUP_FILTER g_sudSplitter = {&CLSID_ORVAStreamSplitter, kSplitterName, MERIT_UNLIKELY, 3,
                                          g_sudSplitterPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_ORVASplitter, CORVASplitter::CreateInstance, nullptr, &g_sudFilter},
    {kSplitterName, &CLSID_ORVAStreamSplitter, CORVAStreamSplitter::CreateInstance, nullptr, &g_sudSplitter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
