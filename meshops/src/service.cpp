#include "meshops/service.h"

#include "meshops/boolean.h"
#include "meshops/classifier.h"
#include "meshops/structure.h"

#include <new>
#include <utility>

namespace meshops {

std::vector<std::uint8_t> ResponseBody::into_bytes() const {
  if (is_json) return std::vector<std::uint8_t>(json.begin(), json.end());
  return wire::encode_meshes(meshes);
}

std::string validate_operands(const std::vector<Mesh>& operands) {
  for (std::size_t m = 0; m < operands.size(); ++m) {
    const Mesh& mesh = operands[m];
    const std::size_t v = mesh.positions.size();
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      for (std::uint32_t i : mesh.triangles[t])
        if (i >= v)
          return "mesh " + std::to_string(m) + " triangle " + std::to_string(t) + " names vertex " +
                 std::to_string(i) + ", but the mesh has " + std::to_string(v) + " vertices";
  }
  return {};
}

namespace {

// handle, free to take over the first operand's lists when `own_first` is set
// (the request is the caller's own and is dropped afterwards).
HandleResult handle_request(const wire::Request& request, Mesh* own_first) {
  HandleResult r;
  const json::Value& header = request.header;
  boolean::BooleanOptions options;
  if (const json::Value* ph = header.find("ph"); ph && ph->is_string()) {
    if (ph->as_string() == "implicit") options.ph = boolean::kPhImplicit;
    else if (ph->as_string() == "polygon") options.ph = boolean::kPhPolygon;
  }
  std::string op;
  if (const json::Value* o = header.find("op"); o && o->is_string()) op = o->as_string();

  if (op == "union" || op == "subtract" || op == "intersect") {
    if (std::string bad = validate_operands(request.operands); !bad.empty()) {
      r.error = bad;
      return r;
    }
    for (std::size_t m = 0; m < request.operands.size(); ++m)
      if (request.operands[m].positions.size() > kEdgeMask) {
        r.error = "mesh " + std::to_string(m) + " has " + std::to_string(request.operands[m].positions.size()) +
                  " vertices, more than the " + std::to_string(kEdgeMask) + " that can be combined";
        return r;
      }
    std::optional<Mesh> result = op == "union"      ? boolean::union_n(request.operands, options)
                                 : op == "subtract" ? boolean::subtract_n(request.operands, options)
                                                    : boolean::intersect_n(request.operands, options);
    // No operands: the empty mesh, whatever the operation.
    r.ok = true;
    r.body.meshes.push_back(result ? std::move(*result) : Mesh{});
    return r;
  }
  if (op == "classify") {
    if (request.operands.empty()) {
      r.error = "classify needs a mesh";
      return r;
    }
    if (std::string bad = validate_operands(request.operands); !bad.empty()) {
      r.error = bad;
      return r;
    }
    const Mesh& mesh = request.operands.front();
    if (mesh.positions.size() > kEdgeMask) {
      r.error = "mesh 0 has " + std::to_string(mesh.positions.size()) + " vertices, more than the " +
                std::to_string(kEdgeMask) + " that can be classified";
      return r;
    }
    bool dsi = true;
    if (const json::Value* d = header.find("dsi"); d && d->is_bool()) dsi = d->as_bool();
    MeshStructure s = own_first ? MeshStructure::from_mesh(std::move(*own_first)) : MeshStructure::from_mesh(mesh);
    MeshClassification c = classify_mesh(s, dsi);
    r.ok = true;
    r.body.is_json = true;
    r.body.json = json::to_text(c.to_json());
    return r;
  }
  r.error = "unknown mesh operation '" + op + "'";
  return r;
}

}  // namespace

HandleResult handle(const wire::Request& request) { return handle_request(request, nullptr); }

namespace {

ServiceResult run_request(const std::uint8_t* data, std::size_t size) {
  ServiceResult out;
  static const std::uint8_t kNothing = 0;
  wire::DecodedRequest dr = wire::decode_request(data ? data : &kNothing, data ? size : 0);
  if (dr.error) {
    out.error = dr.error->text();
    return out;
  }
  // The decoded request is dropped after this call, so its first mesh can
  // become the classified structure without a copy.
  HandleResult hr =
      handle_request(dr.request, dr.request.operands.empty() ? nullptr : &dr.request.operands.front());
  if (!hr.ok) {
    out.error = hr.error;
    return out;
  }
  out.ok = true;
  out.bytes = hr.body.into_bytes();
  return out;
}

}  // namespace

ServiceResult handle_bytes(const std::uint8_t* data, std::size_t size) {
#if defined(__cpp_exceptions)
  // Everything the request built has been released when the failed
  // allocation reaches this point; the caller gets a one-line answer.
  try {
    return run_request(data, size);
  } catch (const std::bad_alloc&) {
    ServiceResult out;
    out.error = kOutOfMemory;
    return out;
  }
#else
  return run_request(data, size);
#endif
}

}  // namespace meshops
