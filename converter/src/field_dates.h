// What a date or time field shows: the document's date in the field's format.
#pragma once

#include <string>

// `format` in strftime's notation, as the converter writes "ombrel:field-format" (the
// conversions Publisher's formats use: %d %m %y %Y %B %b %A %H %I %M %S %p, and %%), names in
// English; `date` a UTC date "YYYY-MM-DDTHH:MM:SSZ". Empty when the date does not read.
std::string fieldDateText(const std::string &format, const std::string &date);
