// Key/value content: lines "KEY = value", the key built from an identification and a sequence
// ("009-000", "2021-000"). The same format is kept in memory, in backup files and in the files
// exchanged with a TEF manager. Content and files are byte text (Windows-1252).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "YrCliSiTefBase.h"
#include "YrCliSiTefErro.h"

// One parsed line.
class TYrCliSiTefLinha {
 public:
  explicit TYrCliSiTefLinha(const platform::Clock& clock = platform::SystemClock::Instance());
  virtual ~TYrCliSiTefLinha() = default;
  TYrCliSiTefLinha(const TYrCliSiTefLinha&) = delete;
  TYrCliSiTefLinha& operator=(const TYrCliSiTefLinha&) = delete;

  // The stored line; without one, the line built from Identificacao, Sequencia and the value when
  // Identificacao is not 0; else empty.
  virtual platform::AnsiString Linha() const;
  // Stores and parses `value` (nothing happens when it equals the stored line). The separator
  // " = " is looked for in the line followed by one blank, so a line ending in " =" has one too.
  // Without a separator the value is empty and both numbers 0.
  virtual void SetLinha(const platform::AnsiString& value);

  int16_t Identificacao() const { return fIdentificacao; }
  int16_t Sequencia() const { return fSequencia; }
  // The characters before the separator of the stored line (empty without a separator); without a
  // stored line, the key built from Identificacao and Sequencia when Identificacao is not 0.
  platform::AnsiString Chave() const;
  // True when the stored line has a separator with a key before it. A line without one (a
  // truncated line, say) reads as identification 0, which is also the key of a real field.
  bool HasKey() const {
    const size_t separator = SeparatorPosition(fLinha);
    return separator != std::string::npos && separator > 0;
  }
  TYrCliSiTefInformacao& Informacao() { return *fYrCliSiTefLinhaInformacao; }
  const TYrCliSiTefInformacao& Informacao() const { return *fYrCliSiTefLinhaInformacao; }

 private:
  friend class TYrCliSiTefArquivo;
  // 0-based position of the separator in `line`, npos when there is none.
  static size_t SeparatorPosition(const platform::AnsiString& line);
  void Parse();

  int16_t fIdentificacao = 0;
  std::unique_ptr<TYrCliSiTefInformacao> fYrCliSiTefLinhaInformacao;
  platform::AnsiString fLinha;
  int16_t fSequencia = 0;
};

// The content: lines kept sorted in ascending byte order; adding a line equal to one already
// present is ignored. Every lookup parses the line it finds into one cursor line owned by the
// content and returns it, so a returned line or value is valid only until the next lookup.
class TYrCliSiTefArquivo {
 public:
  // `clock` gives the current year to AsTimeStamp of the values read; it must outlive the content.
  explicit TYrCliSiTefArquivo(const platform::Clock& clock = platform::SystemClock::Instance());
  virtual ~TYrCliSiTefArquivo() = default;
  TYrCliSiTefArquivo(const TYrCliSiTefArquivo&) = delete;
  TYrCliSiTefArquivo& operator=(const TYrCliSiTefArquivo&) = delete;

  const std::vector<platform::AnsiString>& Conteudo() const { return fStringList; }
  int Count() const { return static_cast<int>(fStringList.size()); }
  void Clear() { fStringList.clear(); }
  // Replaces the lines with a copy of `source`'s.
  void Assign(const TYrCliSiTefArquivo& source);
  // Every line followed by CR LF: what GravarArquivo writes.
  platform::AnsiString Texto() const { return JoinLinesCrLf(fStringList); }

  // Writes every line, in order, with CR LF line ends, replacing the file `NomeArquivo` (a path in
  // text). The file is written under a temporary name and renamed over the target, so the target
  // is either the old or the new file, never a partial one. With `DoFlushToDisk` the file and its
  // folder entry are on disk before returning. Throws std::runtime_error when the write fails.
  void GravarArquivo(const std::string& NomeArquivo, bool DoFlushToDisk = false) const;
  // Empties the content, then loads the lines of `NomeArquivo` (split at CR LF, CR or LF). Throws
  // EYrCliSiTefArquivo "Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado" when no file
  // matches NomeArquivo taken as a search pattern; std::runtime_error when the file cannot be
  // read. The content is empty after a failure.
  void LeArquivo(const std::string& NomeArquivo);
  // Empties the content, then loads the lines of `Texto` as LeArquivo loads a file's.
  void LeTexto(const platform::AnsiString& Texto);

  // Removes the first line that begins with Chave + " = "; then adds Chave + " = " + Informacao
  // unless Informacao is empty (so an empty value deletes the key).
  void GravaInformacao(const platform::AnsiString& Chave, const platform::AnsiString& Informacao);
  void GravaInformacao(const platform::AnsiString& Chave, const TYrCliSiTefInformacao& Informacao);
  void GravaInformacao(int Identificacao, int Sequencia, const platform::AnsiString& Informacao);
  void GravaInformacao(int Identificacao, int Sequencia, const TYrCliSiTefInformacao& Informacao);

  // The cursor loaded with the first line of that key, or with the key and an empty value when
  // there is none.
  TYrCliSiTefLinha& LeLinha(int Identificacao, int Sequencia);
  // The cursor's value after LeLinha.
  TYrCliSiTefInformacao& LeInformacao(int Identificacao, int Sequencia);
  // The cursor loaded with line `Index` (0-based, list order). Throws std::out_of_range outside
  // the list.
  TYrCliSiTefLinha& GetLinha(int Index);

  const platform::Clock& Clock() const { return *fClock; }

 private:
  // Index of the first line that begins with `prefix`, or Count().
  size_t FindPrefix(const platform::AnsiString& prefix) const;
  void AddLine(platform::AnsiString line);
  TYrCliSiTefLinha& LoadCursor(const platform::AnsiString& line);

  std::vector<platform::AnsiString> fStringList;
  std::unique_ptr<TYrCliSiTefLinha> fYrCliSiTefLinha;
  const platform::Clock* fClock;
};
