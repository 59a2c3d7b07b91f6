// The names this installation uses when nothing else is configured: the
// product's registry path SOFTWARE\<vendor>\<product>\<version> (handed to
// the kernel in its configuration text) and the subject area and dictionary
// folder shipped with the program.
#pragma once

#include <string_view>

inline constexpr std::string_view kDefaultVendor = "Fernwhistle";
inline constexpr std::string_view kDefaultProductName = "Fernwhistle";
inline constexpr std::string_view kDefaultVersion = "4.0";
// The subject area every new zone gets (SubjectAreas/Documents.ini).
inline constexpr std::string_view kDefaultSubjectArea = "Documents";
// The dictionary folder beside the program that it names.
inline constexpr std::string_view kDefaultDictionary = "Dictionary";
