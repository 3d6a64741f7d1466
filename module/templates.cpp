// The module's one class: its factory template and the setup data from which
// registration builds the filter-mapper entry.
#include "filter/orva_splitter.h"
#include "platform/base/classfactory.h"

namespace {

WCHAR g_wszVideoOutput[] = OLESTR("Video Output");
WCHAR g_wszAudioOutput[] = OLESTR("Audio Output");

const AMOVIESETUP_MEDIATYPE g_sudVideoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_MEDIATYPE g_sudAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};

const AMOVIESETUP_PIN g_sudPins[] = {
    {g_wszVideoOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudVideoType},
    {g_wszAudioOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudAudioType},
};

const AMOVIESETUP_FILTER g_sudFilter = {&CLSID_ORVASplitter, kFilterName, MERIT_NORMAL, 2, g_sudPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_ORVASplitter, CORVASplitter::CreateInstance, nullptr, &g_sudFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
