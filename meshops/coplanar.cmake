# Shared-plane resolution of the boolean steps and its 2D machinery, added to
# the engine library and its test executable.
target_sources(kolmo_meshops PRIVATE
  src/coplanar/portable_math.cpp
  src/coplanar/clustering.cpp
  src/coplanar/projection.cpp
  src/coplanar/structure2d.cpp
  src/coplanar/boundary.cpp
  src/coplanar/arrangement.cpp
  src/coplanar/polygon_path.cpp
  src/coplanar/reconstruct.cpp
  src/coplanar/attributes.cpp
  src/coplanar/planes.cpp
  src/coplanar/resolve.cpp)

target_sources(meshops_tests PRIVATE
  tests/coplanar/portable_math_test.cpp
  tests/coplanar/clustering_test.cpp
  tests/coplanar/projection_test.cpp
  tests/coplanar/structure2d_test.cpp
  tests/coplanar/boundary_test.cpp
  tests/coplanar/arrangement_test.cpp
  tests/coplanar/reconstruct_test.cpp
  tests/coplanar/resolve_test.cpp)

# Digests of the shared-plane passes on a fixed suite; the WebAssembly build
# of the same program must print the same (tests/coplanar/wasm_golden.sh).
add_executable(coplanar_golden tests/coplanar/golden_main.cpp tests/test_support.cpp)
target_include_directories(coplanar_golden PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(coplanar_golden PRIVATE -ffp-contract=off)
target_link_libraries(coplanar_golden PRIVATE kolmo_meshops TBB::tbb)
find_program(COPLANAR_EMXX em++)
find_program(COPLANAR_NODE node)
if(COPLANAR_EMXX AND COPLANAR_NODE)
  add_test(NAME coplanar_native_equals_wasm
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/coplanar/wasm_golden.sh $<TARGET_FILE:coplanar_golden>
                   ${CMAKE_CURRENT_BINARY_DIR}/coplanar-wasm)
  set_tests_properties(coplanar_native_equals_wasm PROPERTIES TIMEOUT 1800 LABELS wasm)
endif()
