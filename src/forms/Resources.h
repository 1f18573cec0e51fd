// The image's resource data, packed ones unpacked: the form definition and the pictures.
#pragma once
#include <windows.h>

namespace forms {

// Resource data built into the image, or null with the platform's reason as the last error: a
// resource of type PACKED of that name unpacked (once for the life of the process), else, where
// there is none, the resource of that type as it is stored.
const void* FindResourceData(const char* name, const char* type, DWORD* size);

}  // namespace forms
