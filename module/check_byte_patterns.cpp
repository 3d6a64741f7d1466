// The file signatures for which the filter registers as the source filter.
#include "module/registration.h"

// Each string holds groups of offset, length, mask and value, the form of DirectShow's source
// filter registration. All groups of a string must match, and an empty mask compares every bit:
// the fifth string needs byte 47 at offsets 0, 188 and 376.
std::vector<WString> CheckBytePatterns()
{
    return {
        OLESTR("0,4,,1A45DFA3"),
        OLESTR("0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB"),
        OLESTR("0,5,FFFFFFFFC0,000001BA40"),
        OLESTR("0,8,fffffc00ffe00000,4156000055000000"),
        OLESTR("0,1,,47,188,1,,47,376,1,,47"),
        OLESTR("4,1,,47,196,1,,47,388,1,,47"),
        OLESTR("0,4,,54467263,1660,1,,47"),
        OLESTR("0,4,,52494646,8,4,,41564920"),
        OLESTR("0,4,,52494646,8,4,,41564958"),
        OLESTR("4,4,,66747970"),
        OLESTR("4,4,,6d6f6f76"),
        OLESTR("4,4,,6d646174"),
        OLESTR("4,4,,736b6970"),
        OLESTR("4,12,ffffffff00000000ffffffff,77696465027fe3706d646174"),
        OLESTR("3,3,,000001"),
        OLESTR("0,4,,464C5601"),
    };
}
