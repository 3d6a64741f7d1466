// The class served by the test module orva_test_com_module, which the COM
// tests create through the registry and CoCreateInstance.
#pragma once

#include "platform/linux/com.h"

ORVA_DEFINE_GUID(CLSID_OrvaTestObject, 0x5A1C7E20, 0x3B94, 0x4D6A, 0x9E, 0x21, 0x70, 0x4F, 0xC3, 0x18, 0xB2, 0x6D);
ORVA_DEFINE_GUID(IID_IOrvaTestValue, 0x5A1C7E21, 0x3B94, 0x4D6A, 0x9E, 0x21, 0x70, 0x4F, 0xC3, 0x18, 0xB2, 0x6D);

constexpr LONG kOrvaTestObjectValue = 42;

interface IOrvaTestValue : public IUnknown {
    STDMETHOD_(LONG, GetValue)() PURE;

protected:
    ~IOrvaTestValue() = default;
};
