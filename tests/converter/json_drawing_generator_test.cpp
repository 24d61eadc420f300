/*
 * Checks, character by character, the text JsonDrawingGenerator writes for calls of the librevenge
 * drawing interface: one array that holds a small array per call. The generator writes into a
 * string the test owns and leaves out the final bracket, which the caller must add. Most tests
 * therefore make their calls in an inner block, let the generator go out of scope, and pass the
 * string through closed before comparing. Property lists go in with keys and values in one form
 * and are expected in the order and form the generator gives them.
 */
#include "json_drawing_generator.h"

#include <gtest/gtest.h>

#include <string>

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

namespace {

// The stream as a caller closes it.
std::string closed(std::string text) { return text + "]"; }

TEST(JsonDrawingGenerator, StartsWithBracketReusingTheText) {
  // The string starts with text in it to show that the constructor replaces the content; appending
  // would leave the old text in front of the bracket.
  std::string out = "old content";
  JsonDrawingGenerator generator(out);
  // Read while the generator is still alive, so the bracket must come from the constructor and not
  // from later work.
  EXPECT_EQ(out, "[");
}

TEST(JsonDrawingGenerator, WritesTheThreeFormsWithCommaLineFeedBetween) {
  std::string out;
  {
    JsonDrawingGenerator g(out);
    g.startDocument(RVNGPropertyList());
    RVNGPropertyList page;
    // A number inserted without a unit counts as inches, hence "8.5000in" in the expected text.
    page.insert("svg:width", 8.5);
    page.insert("svg:height", 11.0);
    g.startPage(page);
    g.insertText(librevenge::RVNGString("Bonjour"));
    g.endPage();
  }
  // The separator comes between operations and not after the last one, so adding a single bracket
  // gives valid JSON. The height precedes the width although it was inserted second.
  EXPECT_EQ(closed(out), "[[\"startDocument\",{}],\n"
                         "[\"startPage\",{\"svg:height\":\"11.0000in\",\"svg:width\":\"8.5000in\"}],\n"
                         "[\"text\",\"Bonjour\"],\n"
                         "[\"endPage\"]]");
}

TEST(JsonDrawingGenerator, NoCallGivesEmptyArray) {
  // With no call the text is just the opening bracket, and closing it must give a valid empty
  // array.
  std::string out;
  { JsonDrawingGenerator g(out); }
  EXPECT_EQ(closed(out), "[]");
}

TEST(JsonDrawingGenerator, EscapesStringsBytewise) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"a\"b", "a\\\"b"},       {"a\\b", "a\\\\b"},        {"\n", "\\n"},
      {"\r", "\\r"},            {"\t", "\\t"},             {"\x01", "\\u0001"},
      {"\x08", "\\u0008"},      {"\x1f", "\\u001f"},       {"\x0c", "\\u000c"},
      {"/", "/"},               {"\x7f", "\x7f"},          {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xff\xfe", "\xff\xfe"}, {"", ""},
  };
  for (const Case &c : cases) {
    std::string out;
    {
      JsonDrawingGenerator g(out);
      g.insertText(librevenge::RVNGString(c.in.c_str()));
    }
    EXPECT_EQ(closed(out), "[[\"text\",\"" + c.out + "\"]]") << "input " << c.in;
  }
}

TEST(JsonDrawingGenerator, EscapesKeysAndValuesToo) {
  std::string out;
  {
    JsonDrawingGenerator g(out);
    RVNGPropertyList p;
    // The key holds a quote, and the value a tab and a backslash: both sides of a property must go
    // through the same escaping, or the object could not be parsed.
    p.insert("k\"ey", "va\tl\\ue");
    g.openSpan(p);
  }
  EXPECT_EQ(closed(out), "[[\"openSpan\",{\"k\\\"ey\":\"va\\tl\\\\ue\"}]]");
}

TEST(JsonDrawingGenerator, WritesLibrevengeValueForms) {
  struct Case { const char *inserted, *written; };
  // Values that parse as numbers are rewritten, the rest are kept. Percentages and lengths get
  // four decimals, centimetres turn into inches (2.54cm gives 1.0000in), and points stay points.
  // Whole numbers without a unit get no decimals, and booleans become lower case. A tiny negative
  // number rounds to 0.0000 without a minus sign. "1pt 1pt" is not one number and stays as it is.
  const Case cases[] = {
      {"50%", "50.0000%"}, {"12", "12"},           {"-3", "-3"},
      {"TRUE", "true"},    {"false", "false"},     {"0.00001in", "0.0000in"},
      {"-0.00001", "0.0000"}, {"10pt", "10.0000pt"}, {"1440*", "1440*"},
      {"2.54cm", "1.0000in"}, {"#1f497d", "#1f497d"}, {"1pt 1pt", "1pt 1pt"},
  };
  for (const Case &c : cases) {
    std::string out;
    {
      JsonDrawingGenerator g(out);
      RVNGPropertyList p;
      p.insert("v", c.inserted);
      g.setStyle(p);
    }
    EXPECT_EQ(closed(out), std::string("[[\"setStyle\",{\"v\":\"") + c.written + "\"}]]")
        << "inserted " << c.inserted;
  }
}

TEST(JsonDrawingGenerator, SortsKeysBytewise) {
  std::string out;
  {
    JsonDrawingGenerator g(out);
    RVNGPropertyList p;
    // Inserted out of order on purpose. A key that is the beginning of another comes first, so
    // draw:fill precedes draw:fill-color, and svg:width precedes svg:x because w sorts before x.
    p.insert("svg:x", "1");
    p.insert("draw:fill-color", "#000000");
    p.insert("svg:width", "2");
    p.insert("draw:fill", "solid");
    g.setStyle(p);
  }
  EXPECT_EQ(closed(out), "[[\"setStyle\",{\"draw:fill\":\"solid\",\"draw:fill-color\":\"#000000\","
                         "\"svg:width\":\"2\",\"svg:x\":\"1\"}]]");
}

TEST(JsonDrawingGenerator, WritesVectorsNestedAndEmpty) {
  std::string out;
  {
    JsonDrawingGenerator g(out);
    RVNGPropertyList a, b, inner, p;
    a.insert("svg:y", 2.0);
    a.insert("svg:x", 1.0);
    b.insert("svg:x", 3.0);
    RVNGPropertyListVector deeper;
    // A vector that holds one empty list must be written as [{}], unlike the vector without
    // elements inserted below, which gives [].
    deeper.append(RVNGPropertyList());
    b.insert("librevenge:sub", deeper);
    RVNGPropertyListVector points;
    points.append(a);
    points.append(b);
    p.insert("svg:points", points);
    p.insert("empty", RVNGPropertyListVector());
    g.drawPolygon(p);
  }
  // Keys are sorted at each level, but the elements of a vector keep the order in which they were
  // appended, since that order is the outline of the polygon.
  EXPECT_EQ(closed(out), "[[\"drawPolygon\",{\"empty\":[],\"svg:points\":["
                         "{\"svg:x\":\"1.0000in\",\"svg:y\":\"2.0000in\"},"
                         "{\"librevenge:sub\":[{}],\"svg:x\":\"3.0000in\"}]}]]");
}

// Every operation of the interface, in slot order, under its written name and in its form.
TEST(JsonDrawingGenerator, NamesEveryOperation) {
  std::string out;
  RVNGPropertyList p;
  p.insert("k", "v");
  {
    JsonDrawingGenerator g(out);
    // The calls follow the interface and do not form a sensible document: cells and paragraphs
    // open outside any table or text. The generator writes each call as it comes and does not
    // check nesting.
    g.startDocument(p); g.endDocument(); g.setDocumentMetaData(p); g.defineEmbeddedFont(p);
    g.startPage(p); g.endPage(); g.startMasterPage(p); g.endMasterPage(); g.setStyle(p);
    g.startLayer(p); g.endLayer(); g.startEmbeddedGraphics(p); g.endEmbeddedGraphics();
    g.openGroup(p); g.closeGroup(); g.drawRectangle(p); g.drawEllipse(p); g.drawPolygon(p);
    g.drawPolyline(p); g.drawPath(p); g.drawGraphicObject(p); g.drawConnector(p);
    g.startTextObject(p); g.endTextObject(); g.startTableObject(p); g.openTableRow(p);
    g.closeTableRow(); g.openTableCell(p); g.closeTableCell(); g.insertCoveredTableCell(p);
    g.endTableObject(); g.insertTab(); g.insertSpace(); g.insertText("t"); g.insertLineBreak();
    g.insertField(p); g.openOrderedListLevel(p); g.openUnorderedListLevel(p);
    g.closeOrderedListLevel(); g.closeUnorderedListLevel(); g.openListElement(p);
    g.closeListElement(); g.defineParagraphStyle(p); g.openParagraph(p); g.closeParagraph();
    g.defineCharacterStyle(p); g.openSpan(p); g.closeSpan(); g.openLink(p); g.closeLink();
  }
  // The tail of each operation that takes properties: "[\"openLink\"" followed by L gives a
  // complete inner array.
  const std::string L = ",{\"k\":\"v\"}]";
  // Some written names differ from the method names: list elements come out as openParagraph and
  // closeParagraph, and both kinds of list end with closeList. A reader of the stream must keep
  // track of the open list itself.
  const std::string expected =
      "[[\"startDocument\"" + L + ",\n[\"endDocument\"],\n[\"meta\"" + L + ",\n[\"font\"" + L +
      ",\n[\"startPage\"" + L + ",\n[\"endPage\"],\n[\"startMasterPage\"" + L +
      ",\n[\"endMasterPage\"],\n[\"setStyle\"" + L + ",\n[\"startLayer\"" + L +
      ",\n[\"endLayer\"],\n[\"startEmbeddedGraphics\"" + L + ",\n[\"endEmbeddedGraphics\"],\n"
      "[\"openGroup\"" + L + ",\n[\"closeGroup\"],\n[\"drawRectangle\"" + L + ",\n[\"drawEllipse\"" +
      L + ",\n[\"drawPolygon\"" + L + ",\n[\"drawPolyline\"" + L + ",\n[\"drawPath\"" + L +
      ",\n[\"drawGraphicObject\"" + L + ",\n[\"drawConnector\"" + L + ",\n[\"startTextObject\"" + L +
      ",\n[\"endTextObject\"],\n[\"startTableObject\"" + L + ",\n[\"openTableRow\"" + L +
      ",\n[\"closeTableRow\"],\n[\"openTableCell\"" + L + ",\n[\"closeTableCell\"],\n"
      "[\"coveredCell\"" + L + ",\n[\"endTableObject\"],\n[\"tab\"],\n[\"space\"],\n[\"text\",\"t\"],\n"
      "[\"lineBreak\"],\n[\"field\"" + L + ",\n[\"openOrderedList\"" + L + ",\n[\"openUnorderedList\"" +
      L + ",\n[\"closeList\"],\n[\"closeList\"],\n[\"openParagraph\"" + L + ",\n[\"closeParagraph\"],\n"
      "[\"defineParagraphStyle\"" + L + ",\n[\"openParagraph\"" + L + ",\n[\"closeParagraph\"],\n"
      "[\"defineCharacterStyle\"" + L + ",\n[\"openSpan\"" + L + ",\n[\"closeSpan\"],\n[\"openLink\"" +
      L + ",\n[\"closeLink\"]]";
  EXPECT_EQ(closed(out), expected);
}

} // namespace
