/*
 * Reads, edits and writes text files made of "key = value" lines, where each key holds an
 * identification and a sequence split by a dash. A file is kept as a sorted list of distinct
 * lines, so lookups and inserts can use binary search. TYrCliSiTefLinha splits one line into
 * identification, sequence and a value object built with the clock. The file owns a single such
 * line object as a cursor: LeLinha, LeInformacao and GetLinha each reload and return that same
 * cursor, so the next such call overwrites what an earlier one returned.
 */
#include "YrCliSiTefArquivo.h"

#include <algorithm>

#include "file_search.h"
#include "files.h"

namespace {

constexpr std::string_view kSeparator = " = ";

}  // namespace

// ---- TYrCliSiTefLinha ----

TYrCliSiTefLinha::TYrCliSiTefLinha(const platform::Clock& clock)
    : fYrCliSiTefLinhaInformacao(std::make_unique<TYrCliSiTefInformacao>(clock)) {}

size_t TYrCliSiTefLinha::SeparatorPosition(const platform::AnsiString& line) {
  // Searched in the line followed by one blank, so that "009-000 =" has its separator too.
  const size_t found = line.find(kSeparator);
  if (found != std::string::npos) return found;
  // A line that ends in " =" and has no value still has a separator, placed at its last two
  // characters; for "009-000 =" (9 characters) that gives 7.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, " =") == 0) return line.size() - 2;
  return std::string::npos;
}

void TYrCliSiTefLinha::SetLinha(const platform::AnsiString& value) {
  // Unchanged text keeps the fields already parsed; LoadCursor sets the text directly so that it
  // is parsed every time.
  if (value == fLinha) return;
  fLinha = value;
  Parse();
}

void TYrCliSiTefLinha::Parse() {
  const size_t separator = SeparatorPosition(fLinha);
  // With no separator the line has no key, so identification, sequence and value are all reset.
  if (separator == std::string::npos) {
    fIdentificacao = 0;
    fSequencia = 0;
    fYrCliSiTefLinhaInformacao->SetAsString("");
    return;
  }
  const std::string_view key = std::string_view(fLinha).substr(0, separator);
  // The dash of the key, 0-based; a dash missing or within the first three characters is taken
  // to be right after them.
  size_t dash = key.find('-');
  // For the key "009-001" the dash is at 3, giving identification 9 from "009" and sequence 1 from
  // "001".
  if (dash == std::string_view::npos || dash < 3) dash = 3;
  fIdentificacao = static_cast<int16_t>(StrToIntDef(key.substr(0, dash), 0));
  // At most three characters after the dash are read; a key that ends at the dash gets sequence 0.
  fSequencia =
      static_cast<int16_t>(dash + 1 < key.size() ? StrToIntDef(key.substr(dash + 1, 3), 0) : 0);
  // For "009-000 =" the value would start at 7 + 3 = 10, past the 9-character line, so the value
  // is empty.
  const size_t value_start = separator + kSeparator.size();
  fYrCliSiTefLinhaInformacao->SetAsString(value_start < fLinha.size() ? fLinha.substr(value_start)
                                                                      : "");
}

platform::AnsiString TYrCliSiTefLinha::Linha() const {
  // Loaded text wins; otherwise the line is rebuilt from the fields, and identification 0 means
  // there is no line.
  if (!fLinha.empty()) return fLinha;
  if (fIdentificacao != 0) {
    return BuildKey(fIdentificacao, fSequencia) + std::string(kSeparator) +
           fYrCliSiTefLinhaInformacao->AsString();
  }
  return "";
}

platform::AnsiString TYrCliSiTefLinha::Chave() const {
  if (!fLinha.empty()) {
    const size_t separator = SeparatorPosition(fLinha);
    return separator == std::string::npos ? "" : fLinha.substr(0, separator);
  }
  if (fIdentificacao != 0) return BuildKey(fIdentificacao, fSequencia);
  return "";
}

// ---- TYrCliSiTefArquivo ----

TYrCliSiTefArquivo::TYrCliSiTefArquivo(const platform::Clock& clock)
    : fYrCliSiTefLinha(std::make_unique<TYrCliSiTefLinha>(clock)), fClock(&clock) {}

void TYrCliSiTefArquivo::Assign(const TYrCliSiTefArquivo& source) {
  // Only the lines are copied; the cursor and the clock stay as they were.
  if (&source != this) fStringList = source.fStringList;
}

void TYrCliSiTefArquivo::GravarArquivo(const std::string& NomeArquivo, bool DoFlushToDisk) const {
  platform::WriteFileAtomically(platform::Utf8Path(NomeArquivo), Texto(), DoFlushToDisk);
}

void TYrCliSiTefArquivo::LeArquivo(const std::string& NomeArquivo) {
  // The list is cleared before the existence check, so a missing file also leaves the object
  // empty.
  Clear();
  if (platform::FindFiles(platform::Utf8Path(NomeArquivo)).empty()) {
    throw EYrCliSiTefArquivo("Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado");
  }
  LeTexto(platform::ReadWholeFile(platform::Utf8Path(NomeArquivo)));
}

void TYrCliSiTefArquivo::LeTexto(const platform::AnsiString& Texto) {
  std::vector<platform::AnsiString> lines = SplitLines(Texto);
  // Sorting and removing duplicates keep the order FindPrefix and AddLine rely on; the file's
  // original line order is not kept.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  fStringList = std::move(lines);
}

size_t TYrCliSiTefArquivo::FindPrefix(const platform::AnsiString& prefix) const {
  // In a sorted list the lines that begin with a prefix follow each other from the place where
  // the prefix itself would go; the first of them is the first in list order.
  const auto it = std::lower_bound(fStringList.begin(), fStringList.end(), prefix);
  if (it != fStringList.end() && it->starts_with(prefix)) {
    return static_cast<size_t>(it - fStringList.begin());
  }
  // The size of the list, which equals Count(), means no line starts with the prefix.
  return fStringList.size();
}

void TYrCliSiTefArquivo::AddLine(platform::AnsiString line) {
  const auto it = std::lower_bound(fStringList.begin(), fStringList.end(), line);
  // Inserting at the lower bound keeps the list sorted, and an identical line is not added twice.
  if (it == fStringList.end() || *it != line) fStringList.insert(it, std::move(line));
}

void TYrCliSiTefArquivo::GravaInformacao(const platform::AnsiString& Chave,
                                         const platform::AnsiString& Informacao) {
  // The separator is part of the prefix, so a key does not match a longer key that begins with it.
  const platform::AnsiString prefix = Chave + std::string(kSeparator);
  const size_t found = FindPrefix(prefix);
  if (found < fStringList.size()) fStringList.erase(fStringList.begin() + found);
  // An empty value deletes the key: the old line is removed and nothing is added.
  if (!Informacao.empty()) AddLine(prefix + Informacao);
}

void TYrCliSiTefArquivo::GravaInformacao(const platform::AnsiString& Chave,
                                         const TYrCliSiTefInformacao& Informacao) {
  GravaInformacao(Chave, Informacao.AsString());
}

void TYrCliSiTefArquivo::GravaInformacao(int Identificacao, int Sequencia,
                                         const platform::AnsiString& Informacao) {
  GravaInformacao(BuildKey(Identificacao, Sequencia), Informacao);
}

void TYrCliSiTefArquivo::GravaInformacao(int Identificacao, int Sequencia,
                                         const TYrCliSiTefInformacao& Informacao) {
  GravaInformacao(BuildKey(Identificacao, Sequencia), Informacao.AsString());
}

TYrCliSiTefLinha& TYrCliSiTefArquivo::LoadCursor(const platform::AnsiString& line) {
  // Parsed again even when the cursor holds the same text: a caller may have changed the
  // cursor's value since, and the cursor must show the content.
  fYrCliSiTefLinha->fLinha = line;
  fYrCliSiTefLinha->Parse();
  return *fYrCliSiTefLinha;
}

TYrCliSiTefLinha& TYrCliSiTefArquivo::LeLinha(int Identificacao, int Sequencia) {
  const platform::AnsiString prefix = BuildKey(Identificacao, Sequencia) + std::string(kSeparator);
  const size_t found = FindPrefix(prefix);
  // A missing key loads the bare prefix, so the cursor shows that key with an empty value instead
  // of raising.
  return LoadCursor(found < fStringList.size() ? fStringList[found] : prefix);
}

TYrCliSiTefInformacao& TYrCliSiTefArquivo::LeInformacao(int Identificacao, int Sequencia) {
  return LeLinha(Identificacao, Sequencia).Informacao();
}

TYrCliSiTefLinha& TYrCliSiTefArquivo::GetLinha(int Index) {
  // The index is checked against Count(), and anything outside it raises std::out_of_range.
  if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
  return LoadCursor(fStringList[static_cast<size_t>(Index)]);
}
