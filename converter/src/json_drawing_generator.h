// Writes every librevenge drawing call it receives, in call order, as one JSON array: the
// operation stream that the page renders.
#pragma once

#include <string>

#include <librevenge/librevenge.h>

#include "metafile/metafile_picture.h"

// Callbacks append their entries straight to the caller's string: ["name"] for a call without
// arguments, ["name",{...}] for one with properties, ["text","..."] for text. No tree is built, so
// an entry cannot be changed once written. Pictures and picture fills first pass through
// withPictureDrawn, which may put a changed copy of the property list in place of the one
// received.
class JsonDrawingGenerator : public librevenge::RVNGDrawingInterface {
public:
  // Replaces the content of `output` by "[" (keeping its storage); the caller appends the "]".
  explicit JsonDrawingGenerator(std::string &output);
  ~JsonDrawingGenerator() override;

  // A copy would append to the same string with a comma flag of its own.
  JsonDrawingGenerator(const JsonDrawingGenerator &) = delete;
  JsonDrawingGenerator &operator=(const JsonDrawingGenerator &) = delete;

  void startDocument(const librevenge::RVNGPropertyList &propList) override;
  void endDocument() override;
  void setDocumentMetaData(const librevenge::RVNGPropertyList &propList) override;
  void defineEmbeddedFont(const librevenge::RVNGPropertyList &propList) override;
  void startPage(const librevenge::RVNGPropertyList &propList) override;
  void endPage() override;
  void startMasterPage(const librevenge::RVNGPropertyList &propList) override;
  void endMasterPage() override;
  // A picture fill in "draw:fill-image" is drawn or checked first, as drawGraphicObject does with
  // "office:binary-data".
  void setStyle(const librevenge::RVNGPropertyList &propList) override;
  void startLayer(const librevenge::RVNGPropertyList &propList) override;
  void endLayer() override;
  void startEmbeddedGraphics(const librevenge::RVNGPropertyList &propList) override;
  void endEmbeddedGraphics() override;
  void openGroup(const librevenge::RVNGPropertyList &propList) override;
  void closeGroup() override;
  void drawRectangle(const librevenge::RVNGPropertyList &propList) override;
  void drawEllipse(const librevenge::RVNGPropertyList &propList) override;
  void drawPolygon(const librevenge::RVNGPropertyList &propList) override;
  void drawPolyline(const librevenge::RVNGPropertyList &propList) override;
  void drawPath(const librevenge::RVNGPropertyList &propList) override;
  void drawGraphicObject(const librevenge::RVNGPropertyList &propList) override;
  void drawConnector(const librevenge::RVNGPropertyList &propList) override;
  void startTextObject(const librevenge::RVNGPropertyList &propList) override;
  void endTextObject() override;
  void startTableObject(const librevenge::RVNGPropertyList &propList) override;
  void openTableRow(const librevenge::RVNGPropertyList &propList) override;
  void closeTableRow() override;
  void openTableCell(const librevenge::RVNGPropertyList &propList) override;
  void closeTableCell() override;
  void insertCoveredTableCell(const librevenge::RVNGPropertyList &propList) override;
  void endTableObject() override;
  void insertTab() override;
  void insertSpace() override;
  void insertText(const librevenge::RVNGString &text) override;
  void insertLineBreak() override;
  void insertField(const librevenge::RVNGPropertyList &propList) override;
  void openOrderedListLevel(const librevenge::RVNGPropertyList &propList) override;
  void openUnorderedListLevel(const librevenge::RVNGPropertyList &propList) override;
  // Both list kinds close with the same "closeList" entry, so a reader must match it to the list
  // opened last.
  void closeOrderedListLevel() override;
  void closeUnorderedListLevel() override;
  void openListElement(const librevenge::RVNGPropertyList &propList) override;
  void closeListElement() override;
  void defineParagraphStyle(const librevenge::RVNGPropertyList &propList) override;
  void openParagraph(const librevenge::RVNGPropertyList &propList) override;
  void closeParagraph() override;
  void defineCharacterStyle(const librevenge::RVNGPropertyList &propList) override;
  void openSpan(const librevenge::RVNGPropertyList &propList) override;
  void closeSpan() override;
  void openLink(const librevenge::RVNGPropertyList &propList) override;
  void closeLink() override;

  // ["documentProperties", {...}]: the property sets' facts (see property_sets.h), written
  // right after "meta", before any page. Given before the parse.
  void documentProperties(const librevenge::RVNGPropertyList &propList);

private:
  void bare(const char *name);
  void withList(const char *name, const librevenge::RVNGPropertyList &propList);
  // Writes the separator, the opening bracket and the name, and leaves the entry open: the caller
  // must add the "]".
  void begin(const char *name);
  // Calls itself for child lists, which become arrays of objects; a key with neither children nor
  // value becomes null.
  void writeList(const librevenge::RVNGPropertyList &propList);
  // Reads up to the first zero byte, so the text must not be null.
  void writeString(const char *text);
  // Writes the properties once and does nothing when called again; metadata, page start and
  // document end all call it, so whichever comes first places the entry.
  void writeProperties();
  // Draws or checks the picture, then crops that result. Without a value, nothing changed and the
  // caller writes the list it received.
  std::optional<librevenge::RVNGPropertyList> withPictureDrawn(const librevenge::RVNGPropertyList &p,
                                                               const char *dataKey);
  // Passes types that are not metafiles on to withBitmapChecked. A metafile gives a value even
  // when it cannot be drawn, so that the error mark reaches the stream.
  std::optional<librevenge::RVNGPropertyList> withDrawnMetafile(const librevenge::RVNGPropertyList &p,
                                                                const char *dataKey);
  // Must run after the drawing step, because it prefers "ombrel:picture" to the original data and
  // skips pictures already marked as errors.
  std::optional<librevenge::RVNGPropertyList> withCropDrawn(const librevenge::RVNGPropertyList &p,
                                                            const char *dataKey);
  std::optional<librevenge::RVNGPropertyList> withBitmapChecked(const librevenge::RVNGPropertyList &p,
                                                                const char *dataKey);

  // Not owned: the string must outlive the generator.
  std::string &output_;
  // True until the first entry, which takes no comma before it.
  bool first_ = true;
  // Kept after being written, because openSpan reads the "saved" date from it for date and time
  // fields.
  librevenge::RVNGPropertyList properties_;
  // Starts true so that no entry is written unless documentProperties was called, which sets it to
  // false.
  bool propertiesWritten_ = true;
  metafile::PictureCache metafiles_;
};
