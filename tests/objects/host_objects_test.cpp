// Every failure message of the file, list, store and codec objects, by class
// and text, as a script that does not catch it reports it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/codepage.h"
#include "tests/objects/core_scripts.h"
#include "tests/support/temp_dir.h"

namespace {

// Provokes failures in scripts and compares the exact report. Table tests hand a range of rows to
// ExpectReports, which runs them through Report and adds the parts common to all reports. Relative
// names in the scripts resolve in the fixture's folder, which the tests also fill and read
// directly through dir_. List faults that no script can catch are checked by running the engine
// directly and catching a C++ exception. The last test expects no failure: it checks positions in
// a file larger than 2 GiB.
class HostObjectErrors : public core_test::FolderScriptTest {
 protected:
  // The report holds the error class and text alone; the leading "Exception: " and the line end
  // are added during the comparison.
  struct ErrorCase {
    const char* script;
    const char* report;
  };
  // Takes a half-open range of pointers, so that tables of different lengths share one function;
  // last is compared but not read.
  void ExpectReports(const ErrorCase* first, const ErrorCase* last) {
    for (const ErrorCase* c = first; c != last; ++c) {
      EXPECT_EQ(Report(c->script), std::string("Exception: ") + c->report + "\r\n") << c->script;
    }
  }
};

TEST_F(HostObjectErrors, FileAndDirectory) {
  // The rows share one folder, so their order matters: 'f' exists once a row has opened it for
  // writing, while nothing creates 'missing'. Many rows fail for a missing argument or because the
  // object was not opened first. Directory errors show the path with a slash added, as in
  // "missing/", but an empty name stays empty.
  const ErrorCase cases[] = {
      {"new File('f').read();", "EFileError => read error: f"},
      {"new File('f').readln();", "EFileError => read error: f"},
      {"new File('missing').open();", "EFileError => can not open: missing"},
      {"new File('f').write('x');", "EFileError => write error: f"},
      {"f = new File('f'); f.open('w'); f.write();", "EFileError => write error: f"},
      {"f = new File('f'); f.open('w'); f.writeln();", "EFileError => write error: f"},
      {"new File('f').eof();", "EFileError => eof error: f"},
      {"new File('missing').remove();", "EFileError => remove error: missing"},
      {"new File('f').renameTo();", "EFileError => rename error: f"},
      {"new File('missing').renameTo('g');", "EFileError => rename error: missing"},
      {"new File('f').copyTo();", "EFileError => copy error: f"},
      {"new File('missing').copyTo('g');", "EFileError => copy error: missing"},
      {"f = new File('f'); f.open('w'); f.copyTo('f');", "EFileError => copy error: f"},
      {"new File('f').seek(0);", "EFileError => seek error: f"},
      {"f = new File('f'); f.open('w'); f.seek();", "EFileError => seek error: f"},
      {"new Directory().make();", "EDirectoryError => make error: "},
      {"new Directory('missing').remove();", "EDirectoryError => remove error: missing/"},
      {"new Directory('d').findNext();", "EDirectoryError => findNext error: d/"},
      {"new Directory('d').findNextFile();", "EDirectoryError => findNextFile error: d/"},
      {"new Directory('d').findNextDir();", "EDirectoryError => findNextDir error: d/"},
  };
  ExpectReports(std::begin(cases), std::end(cases));
}

TEST_F(HostObjectErrors, StringsIniAndRegIni) {
  // With this file in place the constructor succeeds, so the Ini rows below reach the method and
  // fail on its missing arguments.
  TempDir::Write(dir_.Path("settings.ini"), "[s]\nk=v\n");
  // An index error carries the index as its text, whether it was given as 3 or as '7'. On a sorted
  // list even the valid index 0 is refused for assignment, as a write could break the order. Calls
  // to assign and addStrings without an argument share the text "assStrings error"; an argument of
  // the wrong class gives "addStrings error".
  const ErrorCase cases[] = {
      {"s = new Strings(); s.insert(0);", "EStringsError => insert error"},
      {"new Strings().delete();", "EStringsError => delete error"},
      {"new Strings().saveToFile();", "EStringsError => saveToFile error"},
      {"new Strings().saveToFile('no/such/folder/x');", "EStringsError => saveToFile error"},
      {"new Strings().loadFromFile();", "EStringsError => loadFromFile error"},
      {"new Strings().loadFromFile('missing');", "EStringsError => loadFromFile error"},
      {"new Strings().assign();", "EStringsError => assStrings error"},
      {"new Strings().addStrings();", "EStringsError => assStrings error"},
      {"new Strings().addStrings(new Date());", "EStringsError => addStrings error"},
      {"s = new Strings(); x = s[3];", "EIndexError => 3"},
      {"s = new Strings(); x = s['7'];", "EIndexError => 7"},
      {"s = new Strings(); s.sorted = true; s.add('a'); s[0] = 'b';", "EIndexError => 0"},
      {"new Ini();", "EIniError => ini create error"},
      {"new Ini('.');", "EIniError => ini create error"},
      {"new Ini('settings.ini').deleteKey('s');", "EIniError => deleteKey error: settings.ini"},
      {"new Ini('settings.ini').eraseSection();", "EIniError => eraseSection error: settings.ini"},
      {"new Ini('settings.ini').readSection();", "EIniError => readSection error: settings.ini"},
      {"new Ini('settings.ini').write('s', 'k');", "EIniError => write error: settings.ini"},
      {"new Ini('settings.ini').read('s', 'k');", "EIniError => read error: settings.ini"},
      {"new RegIni();", "EIniError => ini create error"},
      {"new RegIni('K').deleteKey('s');", "EIniError => deleteKey error: K"},
      {"new RegIni('K').eraseSection();", "EIniError => eraseSection error: K"},
      {"new RegIni('K').readSection();", "EIniError => readSection error: K"},
      {"new RegIni('K').write('s', 'k');", "EIniError => write error: K"},
      {"new RegIni('K').read('s', 'k');", "EIniError => read error: K"},
  };
  ExpectReports(std::begin(cases), std::end(cases));

  // A damaged store: every change and read is refused, the file stays as it is.
  const std::string damaged = "[K]\nno equals sign\n";
  // Opens the store once while it is intact. The failure after the overwrite then shows that a new
  // object looks at the file again and does not go on with what was read before.
  Run("r = new RegIni('K');");
  TempDir::Write(dir_.Path("registry.ini"), damaged);
  EXPECT_EQ(Report("new RegIni('K');"), "Exception: EIniError => ini create error\r\n");
  // Compares the whole content: a store that rewrote the file while failing would lose the damaged
  // line.
  EXPECT_EQ(TempDir::Read(dir_.Path("registry.ini")), damaged);
}

TEST_F(HostObjectErrors, CrcAndBase64) {
  // A file that cannot be read gives the same text as a missing argument, so the calcFile report
  // does not tell the two apart.
  const ErrorCase cases[] = {
      {"new CRC().calc();", "ECRCError => calc error"},
      {"new CRC().calcFile();", "ECRCError => calcFile error"},
      {"new CRC().calcFile('missing');", "ECRCError => calcFile error"},
      {"new Base64().encode();", "EBase64Error => encode error"},
      {"new Base64().decode();", "EBase64Error => decode error"},
      {"new Base64().encodeHeader();", "EBase64Error => encodeHeader error"},
      {"new Base64().decodeHeader();", "EBase64Error => decodeHeader error"},
  };
  ExpectReports(std::begin(cases), std::end(cases));
}

// The run-ending faults are no script errors: no try stops them, and the
// host reports their text.
TEST_F(HostObjectErrors, IndexFaultsOfTheListEndTheRun) {
  struct Fault {
    const char* script;
    const char* text;
  };
  // The list holds one entry, so index 1 is already past the last one for delete. On the sorted
  // list the index 0 is in range; the insertion itself is refused, since the caller may not choose
  // the place.
  const Fault faults[] = {
      {"s.insert(2, 'x');", "List index out of bounds (2)"},
      {"s.insert(-1, 'x');", "List index out of bounds (-1)"},
      {"s.delete(1);", "List index out of bounds (1)"},
      {"s.sorted = true; s.insert(0, 'x');", "Operation not allowed on sorted list (0)"},
  };
  for (const Fault& fault : faults) {
    // Both prints are traps: 'caught' would show that the script's try stopped the fault, 'after'
    // that the run went on behind it.
    const std::string script = std::string("s = new Strings(); s.add('a'); try { ") + fault.script +
                               " } catch (e) { print('caught'); } print('after');";
    // Cleared by hand, because this test calls the engine directly and not through the fixture's
    // Run().
    out.clear();
    EXPECT_TRUE(jorvel.Compile(script));
    try {
      jorvel.Run(nullptr);
      ADD_FAILURE() << "no fault: " << fault.script;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), fault.text);
    }
    EXPECT_EQ(Printed(), "") << fault.script;
  }
}

TEST_F(HostObjectErrors, LargeFilesKeepExactLengthsAndPositions) {
  // A sparse file of 3 GiB: the append idiom must land at its end.
  const std::string path = dir_.Path("big.bin");
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Extends the file without writing data, so it takes little disk space where sparse files are
    // supported. The size is 3221225472, above the signed 32-bit limit of 2147483647; the LL
    // suffix keeps the shift itself from overflowing an int.
    ASSERT_EQ(::ftruncate(::fileno(file), 3LL << 30), 0);
    std::fclose(file);
  }
  // Opening with 'w' must keep the content, or the length passed to seek would be 0. Writing three
  // bytes at the end gives 3221225475, and seek(-3) counts back from the end to 3221225472. The
  // final read asks for 2e9 bytes but gets the three that remain, "end".
  Run("f = new File('big.bin'); print(f.length); f.open('w'); print(' ' + f.seek(f.length)); "
      "f.write('end'); print(' ' + f.length + ' ' + f.seek(-3) + ' '); f.close(); f.open(); f.seek(-3); "
      "print(f.read(2e9)); f.close();");
  EXPECT_EQ(Printed(), "3221225472 3221225472 3221225475 3221225472 end");
}

}  // namespace
