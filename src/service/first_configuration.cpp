/*
 * Checks every "section.key=value" setting before it touches any file, then writes the ini file
 * only when it does not exist yet and at least one value is non-empty. A shared key goes into its
 * own owner-only file first and is replaced by a shared_key_file entry, so the text built
 * afterwards never holds it. The text follows the order of kKeys and opens a new [section] header
 * each time the part before the dot changes.
 */
#include "first_configuration.h"

#include <map>
#include <stdexcept>

#include "files.h"

namespace {

// Every key the service reads, in the order the file lists them.
constexpr const char* kKeys[] = {
    "sitef.pdv_number",      "sitef.qrcode_on_pinpad",   "sitef.printer",
    "security.shared_key",   "security.shared_key_file", "security.check_token_times",
    "server.listen_address", "server.allowed_origins",   "log.retention_days",
};

// Written in the ini file's own folder.
constexpr char kKeyFileName[] = "chave-sessao.txt";

}  // namespace

std::span<const char* const> ConfigurationKeys() { return kKeys; }

std::string WriteFirstConfiguration(const std::filesystem::path& ini_file,
                                    const std::vector<std::string>& settings) {
  std::map<std::string, std::string> values;
  for (const std::string& setting : settings) {
    // Without '=', find gives npos and substr takes the whole setting as the name; the check below
    // then refuses it.
    const size_t equals = setting.find('=');
    const std::string name = setting.substr(0, equals);
    bool known = false;
    for (const char* key : kKeys) known = known || name == key;
    if (equals == std::string::npos || !known) {
      throw std::invalid_argument("Configuração desconhecida: \"" + setting + "\".");
    }
    const std::string value = setting.substr(equals + 1);
    if (value.find_first_of("\r\n") != std::string::npos) {
      throw std::invalid_argument("Valor com quebra de linha em " + name + ".");
    }
    // An empty value is dropped; a key given twice keeps the last non-empty value.
    if (!value.empty()) values[name] = value;
  }
  // Checked only after parsing, so a bad setting throws even when the file already exists.
  if (std::filesystem::exists(ini_file)) {
    return "O arquivo " + ini_file.string() + " já existe: mantido como está.\n";
  }
  if (values.empty())
    return "Nenhuma configuração dada: " + ini_file.string() + " não foi criado.\n";
  std::string said;
  // The key file is written before the ini text, and its path replaces any shared_key_file given
  // on the command line.
  if (const auto key = values.find("security.shared_key"); key != values.end()) {
    const auto key_file = ini_file.parent_path() / kKeyFileName;
    platform::WriteFileAtomically(key_file, key->second, true, platform::FileReaders::kOwnerOnly);
    values.erase(key);
    values["security.shared_key_file"] = key_file.string();
    said += "Chave compartilhada gravada em " + key_file.string() + ".\n";
  }
  std::string text = "\xEF\xBB\xBF";  // UTF-8, which the service tells by this mark
  std::string section;
  for (const char* key : kKeys) {
    const auto value = values.find(key);
    if (value == values.end()) continue;
    const std::string name = key;
    const size_t dot = name.find('.');
    // Each section's keys sit together in kKeys, so each header appears once; e.g. sitef.printer
    // and server.listen_address give "[sitef]", printer, a blank line, then "[server]".
    if (name.substr(0, dot) != section) {
      if (!section.empty()) text += "\r\n";
      section = name.substr(0, dot);
      text += "[" + section + "]\r\n";
    }
    // The key name without its section, with CR LF line ends.
    text += name.substr(dot + 1) + "=" + value->second + "\r\n";
  }
  platform::WriteFileAtomically(ini_file, text, true);
  return said + "Configuração gravada em " + ini_file.string() + ".\n";
}
