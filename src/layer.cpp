// Every layer library includes this file, so a layer whose folder is still empty links.
namespace kolvane::detail {
int LayerAnchor() { return 0; }
}  // namespace kolvane::detail
