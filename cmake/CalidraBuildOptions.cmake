# Build options every target of the project shares: language level, warnings, Qt defines, sanitizers.
add_library(calidra_build_options INTERFACE)
target_compile_features(calidra_build_options INTERFACE cxx_std_20)
target_compile_definitions(calidra_build_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_KEYWORDS
  CALIDRA_VERSION_TEXT="${PROJECT_VERSION}")
if(MSVC)
  target_compile_options(calidra_build_options INTERFACE /W4 /permissive-)
else()
  target_compile_options(calidra_build_options INTERFACE -Wall -Wextra -Wpedantic)
endif()
if(CALIDRA_WERROR AND NOT MSVC)
  target_compile_options(calidra_build_options INTERFACE -Werror)
endif()
if(CALIDRA_THREAD_SANITIZER)
  target_compile_options(calidra_build_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(calidra_build_options INTERFACE -fsanitize=thread)
endif()
if(CALIDRA_SANITIZE)
  target_compile_options(calidra_build_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(calidra_build_options INTERFACE -fsanitize=address,undefined)
endif()
# Includes are written from the source root: #include "core/DeviceLink.h".
target_include_directories(calidra_build_options INTERFACE ${PROJECT_SOURCE_DIR})
