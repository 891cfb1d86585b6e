// Names people know for the filter's document properties: the tag number
// and group (IFD0, Exif, GPS, Interoperability, JPEG, XMP) a property came
// from, and the tag's well-known name ("ExposureTime" for EXIF_33434) and
// title from libexif's tag table. libexif is loaded when a name is first
// asked for; without it properties keep their group and tag number only.
#pragma once

#include <string>

#include "hostkit/properties.h"

namespace hk {

struct KnownName {
    i32 tag = -1;                 // the field's tag number, -1 when it is none
    const char* group = nullptr;  // "IFD0", "Exif", "GPS", "Interoperability", "JPEG", "XMP" or null
    std::string name;             // the well-known name, empty when there is none
    std::string title;            // the name in words ("Exposure Time"), may be empty
};

// The known name of a property the filter (or the host's XMP reader)
// reported in a file of `fileId`.
KnownName NameOf(const Property& p, u16 fileId);

// The label people read: the known name, then the filter's name in
// parentheses when it differs ("ExposureTime (EXIF_33434)", "Make",
// "image width in pixels (id 235)").
std::string LabelOf(const Property& p, const KnownName& known);

// True when libexif's tag table could be loaded.
bool TagTableLoaded();

}  // namespace hk
