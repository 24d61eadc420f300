// The document's own properties, from the compound file's property set streams
// ("\005SummaryInformation" and "\005DocumentSummaryInformation"), for the
// "documentProperties" record that opens the operation stream.
//
// Keys, each present only when the file gives a non-empty value (every value is text, as in the
// rest of the stream):
//   title, subject, author, keywords, comments, lastAuthor, template, application,
//   category, manager, company                         strings
//   created, saved, printed                            UTC dates, "2013-05-02T10:20:00Z"
//   thumbnail                                          "wmf", "emf" or "dib": the preview
//                                                      picture the file carries, if any
#pragma once

#include <cstdint>
#include <string>

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

// Reads what the property sets of a structured `input` hold; an empty list for a plain file, a
// missing stream or one that does not parse. The stream is left at its start.
librevenge::RVNGPropertyList readPropertySets(librevenge::RVNGInputStream &input);

// The preview picture's metafile (a Windows metafile, the CF_METAFILEPICT data without its
// 8-byte header) when the summary carries one as a WMF; empty otherwise. The stream is left at
// its start.
std::string previewMetafile(librevenge::RVNGInputStream &input);

// FILETIME (100 ns since 1601-01-01, UTC) as "YYYY-MM-DDTHH:MM:SSZ"; empty for 0 and for dates
// past year 9999.
librevenge::RVNGString fileTimeText(uint64_t fileTime);
