# Packs every resource named in index.txt into the zr5_resources library.
#
# The index is read at configure time (the index and every file it names are
# configure dependencies, so an edit re-runs this). One generated C++ source
# embeds each file with the assembler's .incbin, so the build copies no bytes
# through the compiler, and holds the table with each file's size as a
# constant (constant initialisation: the table is usable before main).

function(zr5_pack_resources target index)
  get_filename_component(base "${index}" DIRECTORY)
  file(STRINGS "${index}" lines)
  set(asm "")
  set(decls "")
  set(table "")
  set(depends "${index}")
  set(n 0)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX MATCH "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+(.+)$" ok "${line}")
    if(NOT ok)
      message(FATAL_ERROR "${index}: cannot read the line '${line}' (want TYPE NAME FILE)")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(file "${base}/${CMAKE_MATCH_3}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${index}: ${type} ${name}: missing file ${file}")
    endif()
    if(file MATCHES "[\"\\\\]")
      message(FATAL_ERROR "${index}: ${file}: quotes and backslashes are not allowed in resource paths")
    endif()
    file(SIZE "${file}" size)
    list(APPEND depends "${file}")
    string(APPEND asm "    \".balign 16\\n\"\n    \"zr5_resource_${n}: .incbin \\\"${file}\\\"\\n\"\n")
    string(APPEND decls "extern \"C\" const std::uint8_t zr5_resource_${n}[];\n")
    string(APPEND table "    {\"${type}\", \"${name}\", zr5_resource_${n}, ${size}u},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  if(n EQUAL 0)
    string(APPEND table "    {\"\", \"\", nullptr, 0u},\n")
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/PackedResources.cpp")
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT "// Generated from @index@ by PackResources.cmake: do not edit.
#include \"resources/PackedResources.h\"

#include <cstdint>

__asm__(
    \".pushsection .rodata.zr5_resources,\\\"a\\\",@progbits\\n\"
@asm@    \".popsection\\n\");

@decls@
namespace resources {
namespace {
constexpr std::size_t kCount = @n@;
const Resource kTable[] = {
@table@};
}  // namespace

std::span<const Resource> PackedResources()
{
    return std::span<const Resource>(kTable, kCount);
}

}  // namespace resources
")
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${depends}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})
endfunction()
