// Base64 of byte strings, the MIME alphabet with "=" as fill character and no
// line breaks: the form HTTP basic authorisation and mail bodies use.
#pragma once

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);
