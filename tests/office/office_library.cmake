# The workbook filler the office tests and benchmarks link: kalvet_office once it carries these
# sources, until then a library built from them here.
set(office_sources
  cell_reference.cpp cell_text.cpp data_row_feed.cpp package_parts.cpp report_file.cpp sheet_generator.cpp
  sheet_reader.cpp sheet_references.cpp sheet_row.cpp sheet_row_writer.cpp sheet_survey.cpp template_export.cpp
  workbook_editor.cpp xml_scanner.cpp zip_archive.cpp zip_stream_source.cpp)

set(office_wired FALSE)
if(TARGET kalvet_office)
  set(office_wired TRUE)
  get_target_property(office_library_sources kalvet_office SOURCES)
  foreach(source IN LISTS office_sources)
    if(NOT office_library_sources MATCHES "${source}")
      set(office_wired FALSE)
    endif()
  endforeach()
endif()

if(office_wired)
  set(office_under_test kalvet_office)
else()
  if(NOT TARGET kalvet_office_under_test)
    list(TRANSFORM office_sources PREPEND ${PROJECT_SOURCE_DIR}/src/office/)
    add_library(kalvet_office_under_test STATIC ${office_sources})
    target_link_libraries(kalvet_office_under_test PUBLIC kalvet_common PkgConfig::LIBZIP pugixml::pugixml)
  endif()
  set(office_under_test kalvet_office_under_test)
endif()
