// An approved payment whose backup file cannot be written: it is undone at the library, never
// printed, confirmed or announced, and the caller gets the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "clisitef_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The approved fields of a card payment with both receipt copies.
void RoteiroAprovado() {
  fake_clisitef::Atual().passos = {{0, 100, 0, 0, "0200"},
                                   {0, 131, 0, 0, "00051"},
                                   {0, 133, 0, 0, "000042"},
                                   {0, 135, 0, 0, "AUT042"},
                                   {0, 156, 0, 0, "REDE"},
                                   {0, 2021, 0, 0, "411111******1111"},
                                   {0, 121, 0, 0, "VIA CLIENTE\nR$ 10,00"},
                                   {0, 122, 0, 0, "VIA LOJA\nR$ 10,00"}};
  fake_clisitef::Atual().final = 0;
}

Lines Finalizacoes(const CliSiTefTest& t) {
  Lines chamadas;
  for (const std::string& chamada : t.Chamadas()) {
    if (chamada.rfind("FinalizaTransacaoSiTefInterativo", 0) == 0) chamadas.push_back(chamada);
  }
  return chamadas;
}

bool Contem(const Lines& linhas, const std::string& procurada) {
  return std::find(linhas.begin(), linhas.end(), procurada) != linhas.end();
}

struct Caso {
  std::string nome;
  // Makes the started component's backup folder unusable.
  std::function<void(const std::filesystem::path& pasta)> estragar;
};

TEST(BackupFailure, AnApprovedPaymentWithoutItsBackupIsUndoneAndReportedAsAFailure) {
  const Caso casos[] = {
      {"a file where the folder was",
       [](const std::filesystem::path& pasta) {
         std::filesystem::remove_all(pasta);
         WriteTextFile(pasta, "not a folder");
       }},
      {"the folder removed",
       [](const std::filesystem::path& pasta) { std::filesystem::remove_all(pasta); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    CliSiTefTest t;
    t.Pronto();
    t.tef->RespostasPendentes().SetValorTotalAPagar(platform::Currency::FromDouble(10));
    t.tef->RespostasPendentes().SetValorDinheiro(platform::Currency::FromDouble(10));
    bool anunciada = false;
    t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes&) { anunciada = true; };
    const std::filesystem::path pasta = t.tef->PathBackup();
    // While the library approves: the folder took the started function's file before.
    fake_clisitef::Atual().ao_iniciar = [&] { caso.estragar(pasta); };
    RoteiroAprovado();

    std::string mensagem;
    try {
      t.tef->CRT(10, "01", "55", 0, "", "", "", "");
      ADD_FAILURE() << "CRT returned";
    } catch (const EYrCliSiTefArquivo& erro) {
      mensagem = erro.what();
    }
    const std::string prefixo = "Erro ao gravar o arquivo:\r\n";
    EXPECT_EQ(mensagem.substr(0, prefixo.size()), prefixo) << mensagem;
    EXPECT_NE(mensagem.find("YrCliSiTef_CliSiTef_001.tef"), std::string::npos) << mensagem;

    // Undone once, with the sale's document; nothing printed, confirmed or announced.
    EXPECT_EQ(Finalizacoes(t),
              (Lines{"FinalizaTransacaoSiTefInterativo(0, 61629, 20240305, 170709)"}));
    EXPECT_FALSE(anunciada);
    EXPECT_EQ(t.tef->RespostasPendentes().Count(), 0);
    EXPECT_FALSE(t.CliSiTef().IniciouRequisicao());
    const Lines& eventos = t.eventos.eventos;
    EXPECT_TRUE(Contem(eventos, "ExibeMsg opmOK Transação \"TEF\" não efetuada.")) << caso.nome;
    EXPECT_FALSE(std::any_of(eventos.begin(), eventos.end(), [](const std::string& evento) {
      return evento.find("ImprimeVia") != std::string::npos;
    }));
    const Lines log = t.LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& linha) {
      return linha.rfind("CliSiTef ProcessarRespostaPagamento: ", 0) == 0;
    }));

    // With its folder back, the next payment is backed up, confirmed and announced as usual.
    fake_clisitef::Atual().ao_iniciar = nullptr;
    std::filesystem::remove_all(pasta);
    std::filesystem::create_directories(pasta);
    t.Chamadas().clear();
    RoteiroAprovado();
    EXPECT_TRUE(t.tef->CRT(10, "01", "55", 0, "", "", "", ""));
    EXPECT_EQ(Finalizacoes(t),
              (Lines{"FinalizaTransacaoSiTefInterativo(1, 61629, 20240305, 170709)"}));
    EXPECT_TRUE(anunciada);
    for (const auto& arquivo : std::filesystem::directory_iterator(pasta)) {
      EXPECT_NE(arquivo.path().extension(), ".tef") << "a backup was left: " << arquivo.path();
    }
  }
}

// A folder that cannot take the started function's file: the library is never asked to start.
TEST(BackupFailure, AFolderThatTakesNoFileStartsNothing) {
  CliSiTefTest t;
  t.Pronto();
  const std::filesystem::path pasta = t.tef->PathBackup();
  std::filesystem::remove_all(pasta);
  WriteTextFile(pasta, "not a folder");
  RoteiroAprovado();
  std::string mensagem;
  try {
    t.tef->CRT(10, "01", "55", 0, "", "", "", "");
    ADD_FAILURE() << "CRT returned";
  } catch (const EYrCliSiTefArquivo& erro) {
    mensagem = erro.what();
  }
  EXPECT_NE(mensagem.find("YrCliSiTef_CliSiTef_iniciada.txt"), std::string::npos) << mensagem;
  for (const std::string& chamada : t.Chamadas()) {
    EXPECT_NE(chamada.rfind("IniciaFuncaoSiTefInterativo", 0), 0u) << chamada;
  }
}

}  // namespace
