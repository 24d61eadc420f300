# The converter's own sources, shared by the native build and the WebAssembly module.
set(CONVERTER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/json_drawing_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/metafile_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/wmf_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/emf_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/gdi_canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/object_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/dib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/png_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/picture_crop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/metafile/text_decoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/document_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/encoding_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/publisher_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/property_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/entry_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/field_dates.cpp)
