#include "app/core/set_keyring.h"

#include <libsecret/secret.h>
#include <cstdlib>

#include "app/core/session_bus.h"
#include "app/core/set_options.h"
#include "platform/paths.h"

namespace kolvane {

namespace {

const SecretSchema& Schema() {
  static const SecretSchema schema = {"org.example.kolvane.SetPassword",
                                      SECRET_SCHEMA_NONE,
                                      {{"set", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

// The host folder of the set's file, the second half of the secret's key.
std::string FolderOf(const std::string& setPath) {
  const std::string folder = platform::ExtractFilePath(setPath);
  return platform::ToHostPath(folder).value_or(folder);
}

// libsecret finds the bus through GIO, which knows only DBUS_SESSION_BUS_ADDRESS and
// XDG_RUNTIME_DIR; a run without them (cron, env -i) is given the user's socket.
bool ReachBus(std::string& error) {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) return true;
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    error = "no session bus, so no desktop keyring";
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 0);
  return true;
}

std::string Take(GError* e) {
  std::string text = e && e->message ? e->message : "the keyring did not answer";
  if (e) g_error_free(e);
  return text;
}

}  // namespace

bool SetUsesKeyring(const std::string& setPath) {
  try {
    return ReadSetOptions(setPath).Get(kKeyringOption).value_or("") == "yes";
  } catch (const std::exception&) {
    return false;  // options that cannot be read name no keyring
  }
}

void MarkSetKeyring(const std::string& setPath, bool on) {
  TSetOptions options = ReadSetOptions(setPath);
  if (on) options.Set(kKeyringOption, "yes");
  else options.Remove(kKeyringOption);
  WriteSetOptions(setPath, options);
}

bool StoreSetPassword(const std::string& setPath, const std::string& setName, const std::string& password,
                      std::string& error) {
  if (!ReachBus(error)) return false;
  GError* e = nullptr;
  const std::string label = "Kolvane backup set \"" + setName + "\"";
  const std::string folder = FolderOf(setPath);
  if (!secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &e,
                                  "set", setName.c_str(), "folder", folder.c_str(), nullptr)) {
    error = Take(e);
    return false;
  }
  return true;
}

std::optional<std::string> LookupSetPassword(const std::string& setPath, const std::string& setName,
                                             std::string& error) {
  if (!ReachBus(error)) return std::nullopt;
  GError* e = nullptr;
  const std::string folder = FolderOf(setPath);
  gchar* secret = secret_password_lookup_sync(&Schema(), nullptr, &e, "set", setName.c_str(), "folder",
                                              folder.c_str(), nullptr);
  if (e) {
    error = Take(e);
    return std::nullopt;
  }
  if (!secret) return std::nullopt;
  std::string password = secret;
  secret_password_free(secret);  // wiped before it is freed
  return password;
}

bool ForgetSetPassword(const std::string& setPath, const std::string& setName, std::string& error) {
  if (!ReachBus(error)) return false;
  GError* e = nullptr;
  const std::string folder = FolderOf(setPath);
  secret_password_clear_sync(&Schema(), nullptr, &e, "set", setName.c_str(), "folder", folder.c_str(), nullptr);
  if (e) {
    error = Take(e);
    return false;
  }
  return true;
}

}  // namespace kolvane
