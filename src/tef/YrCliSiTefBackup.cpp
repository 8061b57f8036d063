#include "YrCliSiTefBackup.h"

#include <filesystem>

#include "YrCliSiTefErro.h"

namespace {

// The line of the decided undo: 899-004.
constexpr int kIdentificacaoControle = 899;
constexpr int kSequenciaDesfazimento = 4;

}  // namespace

std::string PadraoArquivosBackup(const std::string& Pasta, const std::string& NomeTef) {
  return (std::filesystem::path(Pasta) / ("YrCliSiTef_" + NomeTef + "_*.tef")).string();
}

std::string NomeArquivoBackup(const std::string& Pasta, const std::string& NomeTef, int Numero) {
  return (std::filesystem::path(Pasta) /
          ("YrCliSiTef_" + NomeTef + "_" + ZeroPadded(Numero, 3) + ".tef"))
      .string();
}

void GravarArquivoBackup(platform::FileOperations& files, const std::string& NomeArquivo,
                         const TYrCliSiTefResp& Resp) {
  platform::WriteFileDurably(files, NomeArquivo, Resp.Conteudo().Texto());
}

void LerArquivoBackup(platform::FileOperations& files, const std::string& NomeArquivo,
                      TYrCliSiTefResp& Resp) {
  Resp.Clear();
  if (!files.Exists(NomeArquivo)) {
    throw EYrCliSiTefArquivo("Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado");
  }
  Resp.Conteudo().LeTexto(files.Read(NomeArquivo));
  Resp.ConteudoToProperty();
}

void ApagarArquivo(platform::FileOperations& files, const std::string& NomeArquivo) {
  if (NomeArquivo.empty()) return;
  if (!platform::RemoveFileDurably(files, NomeArquivo)) {
    throw EYrCliSiTefArquivo("Erro ao apagar o arquivo:\r\n" + NomeArquivo);
  }
}

void MarcarConfirmacao(platform::FileOperations& files, const std::string& NomeArquivo,
                       TYrCliSiTefResp& Resp) {
  Resp.SetCNFEnviado(true);
  if (!NomeArquivo.empty()) GravarArquivoBackup(files, NomeArquivo, Resp);
}

void MarcarDesfazimento(platform::FileOperations& files, const std::string& NomeArquivo,
                        TYrCliSiTefResp& Resp) {
  Resp.Conteudo().GravaInformacao(kIdentificacaoControle, kSequenciaDesfazimento, "S");
  if (!NomeArquivo.empty()) GravarArquivoBackup(files, NomeArquivo, Resp);
}

std::string MotivoBackupInvalido(const TYrCliSiTefResp& Resp) {
  if (Trim(Resp.Header()).empty()) return "sem a função";
  if (Resp.ValorTotal() <= platform::Currency()) return "sem valor";
  if (Trim(Resp.IndiceFPG_ECF()).empty()) return "sem o índice do pagamento";
  if (!Resp.Reimpressao() && !Resp.HouveTransacao()) return "sem NSU nem autorização";
  return "";
}

void SepararBackupInvalido(platform::FileOperations& files, const std::string& NomeArquivo) {
  files.Rename(NomeArquivo, NomeArquivo + ".invalido");
}

bool DesfazimentoDecidido(TYrCliSiTefResp& Resp) {
  return UpperCaseAscii(
             Resp.LeInformacao(kIdentificacaoControle, kSequenciaDesfazimento).AsString()) == "S";
}
