/*
 * Builds the names of the backup files and the started-function file, and writes, reads, marks,
 * sets aside and deletes them, always through the FileOperations passed in. A backup is written
 * whole from the response's content text. It is read back by clearing the response, loading the
 * text and deriving its properties. The confirmation and undo marks change the response in memory
 * first and rewrite its file only when a name is given. The started-function file is a small
 * key=value text whose three fields are checked as digit runs on reading.
 */
#include "YrCliSiTefBackup.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "YrCliSiTefErro.h"
#include "files.h"

namespace {

// The line of the decided undo: 899-004.
constexpr int kIdentificacaoControle = 899;
// MarcarDesfazimento writes this line and DesfazimentoDecidido reads it, so both must use the same
// pair or a decided undo would go unseen at start-up.
constexpr int kSequenciaDesfazimento = 4;

}  // namespace

std::string PadraoArquivosBackup(const std::string& Pasta, const std::string& NomeTef) {
  // The "*" stands for any number, so every name NomeArquivoBackup builds matches this pattern,
  // while the "_iniciada.txt" name does not, because of its extension.
  return (platform::Utf8Path(Pasta) / ("YrCliSiTef_" + NomeTef + "_*.tef")).string();
}

std::string NomeArquivoBackup(const std::string& Pasta, const std::string& NomeTef, int Numero) {
  // The number is padded to at least three digits: 7 becomes "007", while 1234 stays "1234".
  return (platform::Utf8Path(Pasta) /
          ("YrCliSiTef_" + NomeTef + "_" + ZeroPadded(Numero, 3) + ".tef"))
      .string();
}

void GravarArquivoBackup(platform::FileOperations& files, const std::string& NomeArquivo,
                         const TYrCliSiTefResp& Resp) {
  platform::WriteFileDurably(files, platform::Utf8Path(NomeArquivo), Resp.Conteudo().Texto());
}

void LerArquivoBackup(platform::FileOperations& files, const std::string& NomeArquivo,
                      TYrCliSiTefResp& Resp) {
  // Cleared first, so no property of an earlier response is left behind when the file is missing
  // and the exception leaves.
  Resp.Clear();
  if (!files.Exists(platform::Utf8Path(NomeArquivo))) {
    throw EYrCliSiTefArquivo("Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado");
  }
  Resp.Conteudo().LeTexto(files.Read(platform::Utf8Path(NomeArquivo)));
  Resp.ConteudoToProperty();
}

void ApagarArquivo(platform::FileOperations& files, const std::string& NomeArquivo) {
  // An empty name means there is no file, so nothing is done and nothing is thrown.
  if (NomeArquivo.empty()) return;
  if (!platform::RemoveFileDurably(files, platform::Utf8Path(NomeArquivo))) {
    throw EYrCliSiTefArquivo("Erro ao apagar o arquivo:\r\n" + NomeArquivo);
  }
}

void MarcarConfirmacao(platform::FileOperations& files, const std::string& NomeArquivo,
                       TYrCliSiTefResp& Resp) {
  // The flag is set before the write, so the rewritten file carries the confirmation mark; with an
  // empty name only the response in memory changes.
  Resp.SetCNFEnviado(true);
  if (!NomeArquivo.empty()) GravarArquivoBackup(files, NomeArquivo, Resp);
}

void MarcarDesfazimento(platform::FileOperations& files, const std::string& NomeArquivo,
                        TYrCliSiTefResp& Resp) {
  Resp.Conteudo().GravaInformacao(kIdentificacaoControle, kSequenciaDesfazimento, "S");
  if (!NomeArquivo.empty()) GravarArquivoBackup(files, NomeArquivo, Resp);
}

std::string MotivoBackupInvalido(const TYrCliSiTefResp& Resp) {
  // The checks run in order and the first that fails gives the reason: an empty header reports
  // "sem a função" even when the value is 0 too. The value must be above the default Currency.
  if (Trim(Resp.Header()).empty()) return "sem a função";
  if (Resp.ValorTotal() <= platform::Currency()) return "sem valor";
  if (Trim(Resp.IndiceFPG_ECF()).empty()) return "sem o índice do pagamento";
  // A reprint passes without an NSU or authorisation; any other response needs a transaction.
  if (!Resp.Reimpressao() && !Resp.HouveTransacao()) return "sem NSU nem autorização";
  return "";
}

void SepararBackupInvalido(platform::FileOperations& files, const std::string& NomeArquivo) {
  // Renamed rather than deleted, so the content is kept; the name then ends in ".invalido" and no
  // longer matches the "_*.tef" pattern.
  files.Rename(platform::Utf8Path(NomeArquivo), platform::Utf8Path(NomeArquivo + ".invalido"));
}

bool DesfazimentoDecidido(TYrCliSiTefResp& Resp) {
  // Compared after upper-casing, so "s" counts too; any other value, or no line at all, means no
  // undo was decided.
  return UpperCaseAscii(
             Resp.LeInformacao(kIdentificacaoControle, kSequenciaDesfazimento).AsString()) == "S";
}

std::string NomeArquivoFuncaoIniciada(const std::string& Pasta, const std::string& NomeTef) {
  return (platform::Utf8Path(Pasta) / ("YrCliSiTef_" + NomeTef + "_iniciada.txt")).string();
}

void GravarFuncaoIniciada(platform::FileOperations& files, const std::string& NomeArquivo,
                          const TYrCliSiTefFuncaoIniciada& Funcao) {
  // Three CRLF-ended key=value lines, the form LerFuncaoIniciada parses back.
  platform::WriteFileDurably(files, platform::Utf8Path(NomeArquivo),
                             "Documento=" + Funcao.Documento + "\r\nData=" + Funcao.Data +
                                 "\r\nHora=" + Funcao.Hora + "\r\n");
}

std::optional<TYrCliSiTefFuncaoIniciada> LerFuncaoIniciada(platform::FileOperations& files,
                                                           const std::string& NomeArquivo) {
  if (!files.Exists(platform::Utf8Path(NomeArquivo))) return std::nullopt;
  TYrCliSiTefFuncaoIniciada funcao;
  const std::string texto = files.Read(platform::Utf8Path(NomeArquivo));
  size_t inicio = 0;
  // The loop accepts LF or CRLF line ends and a last line without one. Lines without "=" and
  // unknown keys are skipped, and a repeated key keeps its last value.
  while (inicio < texto.size()) {
    size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = texto.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const size_t igual = linha.find('=');
    if (igual == std::string::npos) continue;
    const std::string chave = linha.substr(0, igual);
    const std::string valor = linha.substr(igual + 1);
    if (chave == "Documento") funcao.Documento = valor;
    if (chave == "Data") funcao.Data = valor;
    if (chave == "Hora") funcao.Hora = valor;
  }
  const auto digitos = [](const std::string& v, size_t n) {
    // With n = 0 any non-empty run of digits passes (the document); otherwise exactly n digits
    // must be present, so "12a" or a 7-digit date fails.
    return (n == 0 ? !v.empty() : v.size() == n) &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A key missing from the file leaves its field empty, which fails here too.
  if (!digitos(funcao.Documento, 0) || !digitos(funcao.Data, 8) || !digitos(funcao.Hora, 6)) {
    throw std::runtime_error("conteúdo inválido");
  }
  return funcao;
}
