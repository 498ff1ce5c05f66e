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
