// Keeps the library non-empty while its parts are added folder by folder.
namespace novaro::local {
const char* backendVersion() { return "0.1.3"; }
}  // namespace novaro::local
