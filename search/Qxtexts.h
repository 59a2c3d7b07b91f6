// User-interface texts the engine needs from the language file, through a
// lookup the program installs (built-in English texts until then), and the
// one safe way to put values into such a text: a language text is data,
// never a format string.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/Qxtext.h"

// The text for a key; empty when there is none (callers then use their own
// fallback).
using QXTextLookup = std::function<std::string(const std::string& key)>;

// The English texts of the keys the engine itself asks for.
std::string DefaultLookupText(const std::string& key);

// Puts values into a text: each "%s" takes the next value in order, "%%"
// gives "%"; a "%s" without a value left and any other "%" sequence stay as
// they are. Values are inserted as they are and never read as markup.
std::string FormatText(std::string_view text, const QXStrings& values);
