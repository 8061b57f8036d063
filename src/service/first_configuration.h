// The configuration an installer writes once, on a workstation's first install: the keys a shop
// gives on msiexec's command line, in the file the service reads. An existing file is the shop's
// and is never rewritten (an upgrade or a repair gives the same values again).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Every key of the configuration file the service reads, "section.key", in the order the file
// lists them.
std::span<const char* const> ConfigurationKeys();

// `settings`: "section.key=value", for the keys the service reads ("sitef.pdv_number=3",
// "server.allowed_origins=https://vendas.loja.example"); an empty value is left out. The special
// "security.shared_key" is not written into the file, which every user of the machine may read:
// the key goes into "chave-sessao.txt" beside it, readable by its owner only, and the file gets
// [security] shared_key_file. Writes `ini_file` in UTF-8 with a byte-order mark when it does not
// exist; returns what was done, to print. Throws std::invalid_argument for an unknown key or a
// value with a line break, before writing anything; std::runtime_error when a file cannot be
// written.
std::string WriteFirstConfiguration(const std::filesystem::path& ini_file,
                                    const std::vector<std::string>& settings);
