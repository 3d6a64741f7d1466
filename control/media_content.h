// IAMMediaContent's text: the container's own title, author, copyright and
// description, as a player shows them.
#pragma once

#include <initializer_list>

#include "control/container_view.h"
#include "platform/dshow.h"

class CMediaContent {
public:
    // pView outlives the object.
    explicit CMediaContent(const CContainerView* pView) : m_pView(pView) {}

    // The first of the container's tags named by keys (the library matches
    // them without regard to case), as a BSTR; VFW_E_NOT_FOUND when the
    // file has none of them.
    HRESULT Text(std::initializer_list<const char*> keys, BSTR* pbstr) const;
    HRESULT AuthorName(BSTR* pbstr) const { return Text({"artist", "author"}, pbstr); }
    HRESULT Title(BSTR* pbstr) const { return Text({"title"}, pbstr); }
    HRESULT Description(BSTR* pbstr) const { return Text({"comment", "description"}, pbstr); }
    HRESULT Copyright(BSTR* pbstr) const { return Text({"copyright"}, pbstr); }

private:
    const CContainerView* const m_pView;
};
