/*
 * Tests cover three things: the parser for single "key = value" lines, the BuildKey formatter, and
 * the TYrCliSiTefArquivo store. The store keeps such lines sorted by bytes and writes and reads
 * them as CR LF text files. Parsing cases run over arrays of inputs and expected fields, with each
 * failing case named in the message. Store tests check sorting, replacement, deletion by empty
 * value, and the single lookup cursor the store hands out. File tests run in the
 * TYrCliSiTefArquivoFile fixture, whose TempDir gives each test its own folder, and cover round
 * trips, search-pattern names, damaged files and failed writes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "YrCliSiTefArquivo.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The key is whatever comes before " =", and the value is everything after it minus one space,
// kept verbatim: "009-000 =  x " gives " x ", and "a = b" survives whole. The cases show the
// sequence is read from the first three characters after the dash ("141-0012" gives 1) and falls
// to 0 unless those are digits ("007-1x"). An identification that is not numeric or is too short
// reads as 0 ("ABC-001", "9-1"). Without " =" nothing is parsed at all ("009-000=5").
TEST(TYrCliSiTefLinha, ParsesKeyAndValue) {
  struct Case {
    std::string line;
    int identificacao;
    int sequencia;
    std::string value;
    std::string chave;
  } cases[] = {
      {"009-000 = 0", 9, 0, "0", "009-000"},
      {"2021-000 = 476173******0010", 2021, 0, "476173******0010", "2021-000"},
      {"899-103 = 10000", 899, 103, "10000", "899-103"},
      {"029-001 = \"LINHA\"", 29, 1, "\"LINHA\"", "029-001"},
      {"009-000 = a = b", 9, 0, "a = b", "009-000"},
      {"009-000 =", 9, 0, "", "009-000"},
      {"009-000 = ", 9, 0, "", "009-000"},
      {"009-000 =  x ", 9, 0, " x ", "009-000"},
      {"009 = 5", 9, 0, "5", "009"},
      {"12345-678 = v", 12345, 678, "v", "12345-678"},
      {"141-0012 = v", 141, 1, "v", "141-0012"},
      {"ABC-001 = v", 0, 1, "v", "ABC-001"},
      {"9-1 = x", 0, 0, "x", "9-1"},
      {"007-1x = v", 7, 0, "v", "007-1x"},
      {" = v", 0, 0, "v", ""},
      {"001-000 = \x01\xE7\xFF", 1, 0, "\x01\xE7\xFF", "001-000"},
      {"009-000=5", 0, 0, "", ""},
      {"009-000 -5", 0, 0, "", ""},
      {"abc", 0, 0, "", ""},
      {"", 0, 0, "", ""},
  };
  // Each case gets a fresh line object, so no field can leak from the previous case.
  for (const auto& c : cases) {
    TYrCliSiTefLinha linha;
    linha.SetLinha(c.line);
    EXPECT_EQ(linha.Identificacao(), c.identificacao) << "line: " << c.line;
    EXPECT_EQ(linha.Sequencia(), c.sequencia) << "line: " << c.line;
    EXPECT_EQ(linha.Informacao().AsString(), c.value) << "line: " << c.line;
    EXPECT_EQ(linha.Chave(), c.chave) << "line: " << c.line;
    // Linha returns the text as given, even when nothing could be parsed from it.
    EXPECT_EQ(linha.Linha(), c.line) << "line: " << c.line;
  }
}

// The second SetLinha must wipe what the first one parsed; a line without a separator leaves every
// field empty or zero and HasKey false.
TEST(TYrCliSiTefLinha, ALineWithoutSeparatorReadsAsNothing) {
  TYrCliSiTefLinha linha;
  linha.SetLinha("009-000 = 5");
  linha.SetLinha("009-000");
  EXPECT_EQ(linha.Identificacao(), 0);
  EXPECT_EQ(linha.Sequencia(), 0);
  EXPECT_EQ(linha.Informacao().AsString(), "");
  EXPECT_EQ(linha.Chave(), "");
  EXPECT_FALSE(linha.HasKey());
}

// An identical text is not parsed again, so the edited value survives; only a different text ("6")
// replaces it.
TEST(TYrCliSiTefLinha, SettingTheSameLineAgainDoesNothing) {
  TYrCliSiTefLinha linha;
  linha.SetLinha("001-000 = 5");
  linha.Informacao().SetAsString("changed");
  linha.SetLinha("001-000 = 5");
  EXPECT_EQ(linha.Informacao().AsString(), "changed");
  linha.SetLinha("001-000 = 6");
  EXPECT_EQ(linha.Informacao().AsString(), "6");
}

// The identification is padded to at least three digits (9 gives "009") but never cut (2021,
// 4029). The sequence is padded to three digits and cut to its first three, so 1234 gives "123"
// and 12 gives "012".
TEST(BuildKey, PadsIdentificationAndCutsSequence) {
  struct Case {
    int identificacao;
    int sequencia;
    const char* key;
  } cases[] = {
      {9, 0, "009-000"},     {2021, 0, "2021-000"}, {7, 1234, "007-123"}, {7, 1, "007-001"},
      {899, 103, "899-103"}, {0, 0, "000-000"},     {141, 12, "141-012"}, {4029, 999, "4029-999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildKey(c.identificacao, c.sequencia), c.key)
        << c.identificacao << "/" << c.sequencia;
  }
}

// Order is plain byte order of whole lines, so "2021-000" lands between "141-..." and "899-..."
// because '2' < '8', and "ZZ" precedes "zz". Writing an identical line again must not add an
// eighth entry.
TEST(TYrCliSiTefArquivo, KeepsLinesSortedByBytesAndIgnoresEqualLines) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(2021, 0, "4761");
  arquivo.GravaInformacao(899, 103, "10000");
  arquivo.GravaInformacao(9, 0, "0");
  arquivo.GravaInformacao(141, 2, "b");
  arquivo.GravaInformacao(141, 1, "a");
  // The string-key overload accepts any key text, not only the "nnn-nnn" form.
  arquivo.GravaInformacao("zz", "\xE7");
  arquivo.GravaInformacao("ZZ", "1");
  EXPECT_EQ(arquivo.Conteudo(),
            (Lines{"009-000 = 0", "141-001 = a", "141-002 = b", "2021-000 = 4761",
                   "899-103 = 10000", "ZZ = 1", "zz = \xE7"}));
  arquivo.GravaInformacao(9, 0, "0");
  EXPECT_EQ(arquivo.Count(), 7);
}

// "009-000" and "009-0001" are different keys, so replacing the first leaves the second alone. An
// empty value removes the line, and removing an absent key is a no-op.
TEST(TYrCliSiTefArquivo, GravaInformacaoReplacesTheKeyAndAnEmptyValueDeletesIt) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(9, 0, "A");
  arquivo.GravaInformacao("009-0001", "keep");
  arquivo.GravaInformacao(9, 0, "B");
  EXPECT_EQ(arquivo.Conteudo(), (Lines{"009-000 = B", "009-0001 = keep"}));
  arquivo.GravaInformacao(9, 0, "");
  EXPECT_EQ(arquivo.Conteudo(), (Lines{"009-0001 = keep"}));
  arquivo.GravaInformacao(9, 0, "");
  EXPECT_EQ(arquivo.Count(), 1);
}

// Writing the integer 0 under 3,0 removes the line first written from 0.05, so Texto holds only
// the 001-000 line, ended by CR LF.
TEST(TYrCliSiTefArquivo, GravaInformacaoTakesTypedValues) {
  TYrCliSiTefArquivo arquivo;
  TYrCliSiTefInformacao value;
  value.SetAsFloat(0.05);
  arquivo.GravaInformacao(3, 0, value);
  value.SetAsInteger(12);
  arquivo.GravaInformacao("001-000", value);
  value.SetAsInteger(0);
  arquivo.GravaInformacao(3, 0, value);
  EXPECT_EQ(arquivo.Texto(), "001-000 = 12\r\n");
}

// Looking up an absent key yields a line that carries the key and an empty value ("027-000 = "),
// and every typed read of it is zero. The lookup does not add the key: Count stays 1.
TEST(TYrCliSiTefArquivo, ReadingAnAbsentKeyGivesAnEmptyValueAndZeros) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(9, 0, "0");
  TYrCliSiTefLinha& linha = arquivo.LeLinha(27, 0);
  EXPECT_EQ(linha.Chave(), "027-000");
  EXPECT_EQ(linha.Identificacao(), 27);
  EXPECT_EQ(linha.Linha(), "027-000 = ");
  const TYrCliSiTefInformacao& value = arquivo.LeInformacao(27, 0);
  EXPECT_EQ(value.AsString(), "");
  EXPECT_EQ(value.AsInteger(), 0);
  EXPECT_EQ(value.AsFloat(), 0);
  EXPECT_EQ(value.AsDate(), 0);
  EXPECT_EQ(value.AsTime(), 0);
  EXPECT_EQ(value.AsTimeStamp(), 0);
  EXPECT_EQ(value.AsTimeStampSQL(), 0);
  EXPECT_EQ(arquivo.Count(), 1);
}

// LeInformacao returns the same cursor object on every call, so an earlier reference shows the
// latest lookup. Writing through the cursor changes only the cursor: the next lookup reloads "22"
// from the content. GetLinha indexes the sorted lines and throws outside 0..Count-1.
TEST(TYrCliSiTefArquivo, LookupsReuseOneCursorThatAlwaysShowsTheContent) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "11");
  arquivo.GravaInformacao(2, 0, "22");
  TYrCliSiTefInformacao& first = arquivo.LeInformacao(1, 0);
  EXPECT_EQ(first.AsString(), "11");
  TYrCliSiTefInformacao& second = arquivo.LeInformacao(2, 0);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.AsString(), "22");
  second.SetAsString("scribbled");
  EXPECT_EQ(arquivo.LeInformacao(2, 0).AsString(), "22");
  EXPECT_EQ(arquivo.GetLinha(0).Linha(), "001-000 = 11");
  EXPECT_EQ(arquivo.GetLinha(1).Sequencia(), 0);
  EXPECT_EQ(arquivo.GetLinha(1).Identificacao(), 2);
  EXPECT_THROW(arquivo.GetLinha(2), std::out_of_range);
  EXPECT_THROW(arquivo.GetLinha(-1), std::out_of_range);
}

// Assign replaces the target's lines rather than merging them, and self-assignment keeps them.
// Clearing the target afterwards leaves the source untouched, so the two stores share no lines.
TEST(TYrCliSiTefArquivo, AssignCopiesTheLines) {
  TYrCliSiTefArquivo source, target;
  source.GravaInformacao(1, 0, "a");
  target.GravaInformacao(2, 0, "b");
  target.Assign(source);
  EXPECT_EQ(target.Conteudo(), (Lines{"001-000 = a"}));
  target.Assign(target);
  EXPECT_EQ(target.Count(), 1);
  target.Clear();
  EXPECT_EQ(target.Count(), 0);
  EXPECT_EQ(source.Count(), 1);
}

class TYrCliSiTefArquivoFile : public ::testing::Test {
 protected:
  // Builds a string path inside this test's own temporary folder.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  TempDir dir_;
};

TEST_F(TYrCliSiTefArquivoFile, WritesEveryLineWithCrLfAndReadsItBack) {
  // Both flush modes must give identical bytes: lines sorted, each ended by CR LF, with the 0xE9
  // byte written raw. Reading the file back must restore the same content.
  for (bool flush : {false, true}) {
    TYrCliSiTefArquivo arquivo;
    arquivo.GravaInformacao(0, 0, "CRT");
    arquivo.GravaInformacao(899, 2,
                            "Cr\xE9"
                            "dito");
    arquivo.GravaInformacao(1, 0, "5");
    arquivo.GravarArquivo(Path("resp.tef"), flush);
    EXPECT_EQ(ReadTextFile(dir_ / "resp.tef"),
              "000-000 = CRT\r\n001-000 = 5\r\n899-002 = Cr\xE9"
              "dito\r\n")
        << "flush: " << flush;

    TYrCliSiTefArquivo read;
    read.LeArquivo(Path("resp.tef"));
    EXPECT_EQ(read.Conteudo(), arquivo.Conteudo()) << "flush: " << flush;
  }
  // Neither write may leave its ".tmp" file beside the target.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "resp.tef.tmp"));
}

// Even an empty store creates the file, with zero bytes. Reading that file replaces the line
// written before it, so Count drops to 0.
TEST_F(TYrCliSiTefArquivoFile, AnEmptyContentWritesAnEmptyFile) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravarArquivo(Path("empty.tef"), true);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "empty.tef"));
  EXPECT_EQ(ReadTextFile(dir_ / "empty.tef"), "");
  arquivo.GravaInformacao(1, 0, "x");
  arquivo.LeArquivo(Path("empty.tef"));
  EXPECT_EQ(arquivo.Count(), 0);
}

// A missing file raises EYrCliSiTefArquivo with the name between CR LF pairs. The content read
// before is cleared even though nothing was read.
TEST_F(TYrCliSiTefArquivoFile, ReadingAMissingFileRaisesAndLeavesTheContentEmpty) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "x");
  const std::string name = Path("missing.tef");
  try {
    arquivo.LeArquivo(name);
    FAIL() << "no exception";
  } catch (const EYrCliSiTefArquivo& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo: \r\n" + name + "\r\nnão encontrado");
  }
  EXPECT_EQ(arquivo.Count(), 0);
  // A folder is not a file.
  std::filesystem::create_directory(dir_ / "folder.tef");
  EXPECT_THROW(arquivo.LeArquivo(Path("folder.tef")), EYrCliSiTefArquivo);
}

// The existence check treats the name as a search pattern. A wildcard that matches passes the
// check, but opening the pattern text itself then fails with std::runtime_error.
TEST_F(TYrCliSiTefArquivoFile, TheNameIsASearchPattern) {
  WriteTextFile(dir_ / "YrCliSiTef_CliSiTef_001.tef", "001-000 = 1\r\n");
  TYrCliSiTefArquivo arquivo;
  // A pattern that matches nothing is "not found"...
  EXPECT_THROW(arquivo.LeArquivo(Path("YrCliSiTef_Outro_*.tef")), EYrCliSiTefArquivo);
  // ...one that matches passes the check, but only a real file name can be read.
  EXPECT_THROW(arquivo.LeArquivo(Path("YrCliSiTef_CliSiTef_*.tef")), std::runtime_error);
  arquivo.LeArquivo(Path("YrCliSiTef_CliSiTef_001.tef"));
  EXPECT_EQ(arquivo.Conteudo(), (Lines{"001-000 = 1"}));
}

// CR, LF and CR LF all end a line. The "\n\r" in the mixed case yields one empty line, which sorts
// first. A last line without an end is kept, and so is a line without a separator. Duplicates
// collapse, so "\r\n\r\n" leaves a single empty line. The zero-byte case is sized explicitly: 15 +
// 13 = 28 bytes, so its first line keeps its 13 bytes, \0 included.
TEST_F(TYrCliSiTefArquivoFile, BadFilesReadWithoutLosingTheGoodLines) {
  const std::string long_value(100000, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    Lines expected;
  } cases[] = {
      {"LF line ends", "001-000 = a\n000-000 = CRT\n", {"000-000 = CRT", "001-000 = a"}},
      {"CR line ends", "001-000 = a\r000-000 = CRT\r", {"000-000 = CRT", "001-000 = a"}},
      {"mixed",
       "001-000 = a\r\n002-000 = b\n\r003-000 = c",
       {"", "001-000 = a", "002-000 = b", "003-000 = c"}},
      {"truncated last line", "001-000 = a\r\n009-0", {"001-000 = a", "009-0"}},
      {"no separator", "junk\r\n001-000 = a\r\n", {"001-000 = a", "junk"}},
      {"unsorted, repeated", "3 = c\r\n1 = a\r\n3 = c\r\n2 = b\r\n", {"1 = a", "2 = b", "3 = c"}},
      {"high and control bytes",
       "001-000 = \xE7\xE3\x01\x1B\x7F\r\n",
       {"001-000 = \xE7\xE3\x01\x1B\x7F"}},
      {"zero byte",
       std::string("001-000 = a\0b\r\n002-000 = c\r\n", 28),
       {std::string("001-000 = a\0b", 13), "002-000 = c"}},
      {"long value", "121-000 = " + long_value + "\r\n", {"121-000 = " + long_value}},
      {"only line breaks", "\r\n\r\n", {""}},
  };
  for (const auto& c : cases) {
    WriteTextFile(dir_ / "bad.tef", c.bytes);
    TYrCliSiTefArquivo arquivo;
    arquivo.LeArquivo(Path("bad.tef"));
    EXPECT_EQ(arquivo.Conteudo(), c.expected) << c.what;
    // GetLinha is called on every index and must not throw, including for the odd lines.
    for (int i = 0; i < arquivo.Count(); ++i) arquivo.GetLinha(i);  // every line parses
  }
}

// A write into a missing folder throws and must not create that folder.
TEST_F(TYrCliSiTefArquivoFile, AFailedWriteRaisesAndLeavesNoFileBehind) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "new");
  // The folder is gone.
  EXPECT_THROW(arquivo.GravarArquivo(Path("gone/resp.tef"), true), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gone"));
  // The target cannot be replaced (a folder is in the way): nothing is left half-written.
  std::filesystem::create_directories(dir_ / "busy.tef" / "inside");
  // A non-empty folder under the target name makes the replacement fail; the folder survives and
  // no ".tmp" is left.
  EXPECT_THROW(arquivo.GravarArquivo(Path("busy.tef"), false), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "busy.tef"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "busy.tef.tmp"));
}

// The second, shorter write must leave no tail of the longer first value.
TEST_F(TYrCliSiTefArquivoFile, RewritingReplacesTheWholeFile) {
  TYrCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "a long first value");
  arquivo.GravaInformacao(2, 0, "b");
  arquivo.GravarArquivo(Path("resp.tef"), true);
  arquivo.Clear();
  arquivo.GravaInformacao(1, 0, "c");
  arquivo.GravarArquivo(Path("resp.tef"), true);
  EXPECT_EQ(ReadTextFile(dir_ / "resp.tef"), "001-000 = c\r\n");
}

}  // namespace
