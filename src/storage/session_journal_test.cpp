/*
 * Tests the journal's writer and reader together. The writer must give one exact pretty JSON
 * layout with a fixed key order, and null for an absent backupPath or revertedAt. Later optional
 * fields appear only when set. The reader must turn what the writer gave back into an equal
 * journal. It also takes a positional array form, keys in any order, an object form for enum
 * values, unknown keys and surrounding whitespace. It refuses bad input with one exact error text
 * that names the line and column. session_metas_json lists metas alone, in a compact form.
 */
#include "storage/session_journal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ordanex {
namespace {

// Built anew on each call, so a test can compare a parsed result with a second call instead of
// keeping a copy. The values are picked to stress the writer: a name holding quotes that must be
// escaped, sizes past 32 bits, one entry with no backup and one with a backup path and encryption.
SessionJournal sample_journal() {
  SessionJournal journal;
  journal.meta.id = "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a";
  journal.meta.created_at = "2024-03-05T14:07:09.120+01:00";
  journal.meta.roots = {"/home/u/Downloads"};
  journal.meta.output_root = "/home/u/Downloads/Organized";
  journal.meta.operation = FileOperation::kCopy;
  journal.meta.file_count = 2;
  // 5000000000 is above 2^32 (4294967296), so the writer and reader must carry this count as a
  // 64-bit integer.
  journal.meta.total_bytes = 5000000000;
  // The aggregate order is source, destination, kind, size, backup path, encrypted. This is also
  // the order of the first six places in the positional array form that the reader tests use.
  journal.entries = {
      {"/home/u/Downloads/a \"b\".pdf", "/home/u/Downloads/Organized/Documents/a \"b\".pdf", TransferKind::kCopyDelete,
       4999999999, std::nullopt, false},
      {"/home/u/Downloads/x.jpg", "/vault/x.jpg", TransferKind::kOverwrite, 1, "/vault/.backup/x.jpg", true},
  };
  // Parents come before children, in the order the run created them.
  journal.created_dirs = {"/home/u/Downloads/Organized", "/home/u/Downloads/Organized/Documents"};
  return journal;
}

// The golden text pins a two-space indent, `": "` after each key, `\"` for a quote inside a path,
// and no newline after the closing brace.
TEST(SessionJournal, IsWrittenInThisExactPrettyForm) {
  const std::string golden = R"({
  "meta": {
    "id": "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a",
    "createdAt": "2024-03-05T14:07:09.120+01:00",
    "roots": [
      "/home/u/Downloads"
    ],
    "outputRoot": "/home/u/Downloads/Organized",
    "operation": "copy",
    "fileCount": 2,
    "totalBytes": 5000000000,
    "reverted": false,
    "revertedAt": null
  },
  "entries": [
    {
      "sourcePath": "/home/u/Downloads/a \"b\".pdf",
      "destinationPath": "/home/u/Downloads/Organized/Documents/a \"b\".pdf",
      "kind": "copyDelete",
      "size": 4999999999,
      "backupPath": null,
      "encrypted": false
    },
    {
      "sourcePath": "/home/u/Downloads/x.jpg",
      "destinationPath": "/vault/x.jpg",
      "kind": "overwrite",
      "size": 1,
      "backupPath": "/vault/.backup/x.jpg",
      "encrypted": true
    }
  ],
  "createdDirs": [
    "/home/u/Downloads/Organized",
    "/home/u/Downloads/Organized/Documents"
  ]
})";
  // The text must match byte for byte, not merely parse to the same value.
  EXPECT_EQ(serialize_session_journal(sample_journal()), golden);
  auto back = parse_session_journal(golden);
  // ASSERT rather than EXPECT, so `*back` is never read from an error result. On failure the
  // reader's text is printed.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, sample_journal());
}

// Empty lists are written as `[]` on the key's own line, not as an opened and closed block. Once
// revertedAt is set, it is written as a string instead of null.
TEST(SessionJournal, EmptyListsAndARevertedSessionRoundTrip) {
  SessionJournal journal;
  journal.meta.id = "id";
  journal.meta.reverted = true;
  journal.meta.reverted_at = "2024-03-06T08:00:00+01:00";
  const std::string text = serialize_session_journal(journal);
  // The `,\n` after `[]` shows that roots is followed by another key on the next line.
  EXPECT_NE(text.find("\"roots\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"entries\": [],\n"), std::string::npos) << text;
  // createdDirs closes this form, and no newline follows the final brace.
  EXPECT_TRUE(text.ends_with("\"createdDirs\": []\n}")) << text;
  auto back = parse_session_journal(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, journal);
}

// What a file was (mode, time, what a copy holds) and the folders a run
// removed: written only when known, so journals without them keep their form.
TEST(SessionJournal, LaterFieldsAreWrittenWhenKnownAndRoundTrip) {
  // Starts from the golden sample, so any line the later fields add shows up as extra keys after
  // `encrypted`.
  SessionJournal journal = sample_journal();
  journal.entries[0].copied_size = 7;
  journal.entries[0].copy_inode = 123456789012;
  journal.entries[0].source_inode = 4242;
  journal.entries[0].source_born_ns = 1'600'000'000'000'000'001;
  journal.entries[0].source_device = 2049;
  journal.entries[0].destination_size = 7;
  journal.entries[0].destination_modified_ns = 1'600'000'000'000'000'002;
  journal.entries[0].restored_from = "/media/stick/out/a.txt";
  journal.entries[0].restored_from_inode = 31;
  journal.entries[0].destination_digest = std::string(64, 'c');
  journal.entries[0].backup_size = 5;
  journal.entries[0].backup_modified_ns = 1'600'000'000'000'000'003;
  journal.entries[0].replaced_path = "/media/stick/out/A.TXT";
  // Octal 0640 is written in decimal: 6·64 + 4·8 = 416. Likewise 0700 further down gives 448.
  journal.entries[1].mode = 0640;
  // A time before the epoch must survive as a signed number, here -1500000000.
  journal.entries[1].modified_ns = -1'500'000'000;
  journal.entries[1].undone = UndoneState::kBackupReturned;
  journal.entries[1].destination_inode = 98765;
  journal.entries[1].destination_born_ns = 1'700'000'000'123'456'789;
  // A removed folder whose mode is unknown is written without a "mode" key, not with "mode": null.
  journal.removed_dirs = {{"/home/u/Downloads/old", 0700}, {"/home/u/Downloads/unknown", std::nullopt}};
  // The verifier is only carried as text here. The test checks where it is written and that it
  // stays out of the meta listing.
  journal.vault_verifier = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA";
  const std::string text = serialize_session_journal(journal);
  // The search covers the whole run of keys up to the entry's closing brace, six spaces deep. It
  // fixes their order and shows that no unset later field of this entry is written.
  EXPECT_NE(text.find(R"("encrypted": false,
      "copiedSize": 7,
      "copyInode": 123456789012,
      "sourceInode": 4242,
      "sourceBornNs": 1600000000000000001,
      "sourceDevice": 2049,
      "destinationSize": 7,
      "destinationModifiedNs": 1600000000000000002,
      "restoredFrom": "/media/stick/out/a.txt",
      "restoredFromInode": 31,
      "destinationDigest": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
      "backupSize": 5,
      "backupModifiedNs": 1600000000000000003,
      "replacedPath": "/media/stick/out/A.TXT"
    })"),
            std::string::npos)
      << text;
  // The second entry's later fields follow the same order, starting after `encrypted`. Fields set
  // only on the first entry are absent here.
  EXPECT_NE(text.find(R"("encrypted": true,
      "mode": 416,
      "modifiedNs": -1500000000,
      "undone": "backupReturned",
      "destinationInode": 98765,
      "destinationBornNs": 1700000000123456789
    })"),
            std::string::npos)
      << text;
  // removedDirs and vaultVerifier come after createdDirs, and vaultVerifier is the last key.
  EXPECT_TRUE(text.ends_with(R"("removedDirs": [
    {
      "path": "/home/u/Downloads/old",
      "mode": 448
    },
    {
      "path": "/home/u/Downloads/unknown"
    }
  ],
  "vaultVerifier": "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA"
})")) << text;
  // Every later field, the negative time and the folder with no mode all come back equal.
  auto back = parse_session_journal(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, journal);
  // A journal that never set these fields writes neither key, so its text stays in the golden
  // form.
  EXPECT_EQ(serialize_session_journal(sample_journal()).find("removedDirs"), std::string::npos);
  EXPECT_EQ(serialize_session_journal(sample_journal()).find("vaultVerifier"), std::string::npos);
  // The session list shows metas alone: the verifier is never in a reply.
  EXPECT_EQ(session_metas_json({journal.meta}).find("argon2"), std::string::npos);
}

// The journal as an array is [meta, entries, createdDirs]. The meta array has nine places: id,
// createdAt, roots, outputRoot, operation, fileCount, totalBytes, reverted, revertedAt. Here the
// operation is given in its object form `{"move":null}`. An entries list may mix arrays and
// objects. The unknown key "note" is skipped, and the blanks after the last bracket are accepted.
TEST(SessionJournal, ReaderAcceptsTheArrayFormAndAbsentOptionalTexts) {
  const std::string array_form =
      R"([["id","t",["/r"],"/o",{"move":null},1,2,true,null],)"
      R"([["/a","/b","rename",3,null,false],{"sourcePath":"/c","destinationPath":"/d","kind":"copy","size":4,)"
      R"("encrypted":false,"note":"unknown keys are skipped"}],["/o"]]  )";
  auto journal = parse_session_journal(array_form);
  ASSERT_TRUE(journal) << journal.error().text();
  EXPECT_EQ(journal->meta.operation, FileOperation::kMove);
  EXPECT_TRUE(journal->meta.reverted);
  ASSERT_EQ(journal->entries.size(), 2u);
  EXPECT_EQ(journal->entries[1].kind, TransferKind::kCopy);
  // An object entry with no backupPath key reads as no backup.
  EXPECT_EQ(journal->entries[1].backup_path, std::nullopt);
  EXPECT_EQ(journal->created_dirs, std::vector<std::string>{"/o"});
}

// The reader stops at the first problem met in reading order. A missing field is reported only at
// the object's closing brace. So "duplicate key" and "unknown kind" fail before meta's absence
// counts. The column counts the characters read up to the failure, so empty text gives column 0.
// For "no createdDirs", `{"meta":` (8) + meta + `,"entries":[]}` (14) puts the closing brace at
// meta.size() + 22. For "trailing text", the `x` lands at 8 + meta.size() + 31 + 2 = meta.size() +
// 41.
TEST(SessionJournal, ReaderRefusesWithTheExactText) {
  const std::string meta = R"({"id":"i","createdAt":"t","roots":[],"outputRoot":"/o","operation":"move","fileCount":0,)"
                           R"("totalBytes":0,"reverted":false,"revertedAt":null})";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // The id cases show an id is refused as soon as its string is read. The truncated `{"meta":["",`
  // reports the empty id, not the end of input. A 5-element entry array is accepted (see the next
  // test), but 4 is refused. 2^64 − 1 is accepted, but 2^64 and negative or fractional sizes are
  // not. Kind and undone names are case-sensitive.
  const Case cases[] = {
      {"not JSON", "<journal/>", "expected value at line 1 column 1"},
      {"a bad literal", "nope", "expected ident at line 1 column 2"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"an empty object", "{}", "missing field `meta` at line 1 column 2"},
      {"a string", "\"x\"", "invalid type: string \"x\", expected struct SessionJournal at line 1 column 3"},
      {"no createdDirs", R"({"meta":)" + meta + R"(,"entries":[]})",
       "missing field `createdDirs` at line 1 column " + std::to_string(meta.size() + 22)},
      {"trailing text", R"({"meta":)" + meta + R"(,"entries":[],"createdDirs":[]} x)",
       "trailing characters at line 1 column " + std::to_string(meta.size() + 41)},
      {"duplicate key", R"({"entries":[],"entries":[]})", "duplicate field `entries` at line 1 column 24"},
      {"unknown operation", R"({"meta":{"id":"i","createdAt":"t","roots":[],"outputRoot":"/o","operation":"moved")",
       "unknown variant `moved`, expected `move` or `copy` at line 1 column 82"},
      {"unknown kind", R"({"entries":[{"kind":"swap"}]})",
       "unknown variant `swap`, expected one of `rename`, `copyDelete`, `copy`, `overwrite` at line 1 column 26"},
      {"entry without its size", R"({"entries":[{"sourcePath":"/a","destinationPath":"/b","kind":"copy"}]})",
       "missing field `size` at line 1 column 68"},
      {"short meta array", R"({"meta":["i","t",[],"/o","move",0,0,false]})",
       "invalid length 8, expected struct SessionMeta with 9 elements at line 1 column 42"},
      {"negative size", R"({"entries":[["/a","/b","copy",-1]]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {"createdDirs null", R"({"createdDirs":null})", "invalid type: null, expected a sequence at line 1 column 19"},
      {"a size past 64 bits", R"({"entries":[["/a","/b","copy",18446744073709551616]]})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 50"},
      {"a fractional size", R"({"entries":[["/a","/b","copy",1.5]]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 33"},
      {"a kind in the wrong case", R"({"entries":[["/a","/b","Rename",1]]})",
       "unknown variant `Rename`, expected one of `rename`, `copyDelete`, `copy`, `overwrite` at line 1 column 31"},
      {"an entry array without backupPath", R"({"entries":[["/a","/b","copy",1]]})",
       "invalid length 4, expected struct JournalEntry with 6 elements at line 1 column 32"},
      {"an entry array with a twenty-fifth element",
       R"({"entries":[["/a","/b","copy",1,null,false,420,0,1,2,"restored",7,8,9,10,11,12,13,"/c",14,"d",15,16,"/e",0]]})",
       "trailing characters at line 1 column 106"},
      {"a digest that is not a text",
       R"({"entries":[["/a","/b","copy",1,null,false,420,0,1,2,"restored",7,8,9,10,11,12,13,"/c",14,0]]})",
       "invalid type: integer `0`, expected a string at line 1 column 91"},
      {"an undone state of another name", R"({"entries":[["/a","/b","copy",1,null,false,420,0,1,2,"back"]]})",
       "unknown variant `back`, expected `restored` or `backupReturned` at line 1 column 59"},
      {"a meta without reverted",
       R"({"meta":{"id":"i","createdAt":"t","roots":[],"outputRoot":"/o","operation":"move","fileCount":0,)"
       R"("totalBytes":0}})",
       "missing field `reverted` at line 1 column 111"},
      {"reverted as a text", R"({"meta":["i","t",[],"/o","move",0,0,"false",null]})",
       "invalid type: string \"false\", expected a boolean at line 1 column 43"},
      {"an id that leaves the sessions folder", R"({"meta":{"id":"../settings"}})",
       "invalid value: string \"../settings\", expected a session id at line 1 column 27"},
      {"an empty id", R"({"meta":["",)", "invalid value: string \"\", expected a session id at line 1 column 11"},
      {"an id with a folder", R"({"meta":{"createdAt":"t","id":"a/b"}})",
       "invalid value: string \"a/b\", expected a session id at line 1 column 35"},
      {"a byte order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  // ASSERT_FALSE stops at the first case that parses and names it, before error() is read from a
  // value that holds none.
  for (const Case& c : cases) {
    auto journal = parse_session_journal(c.text);
    ASSERT_FALSE(journal) << c.name;
    EXPECT_EQ(journal.error().text(), c.error) << c.name;
  }
}

// Each entry form is wrapped in a journal whose keys come in another order (entries first, meta
// last). The meta leaves out revertedAt and gives the operation in object form. Leading " \t\r\n"
// and a trailing "\n " surround the text.
TEST(SessionJournal, ReaderTakesTheOptionalAndAlternativeForms) {
  const std::string meta = R"({"outputRoot":"/o","id":"i","createdAt":"t","roots":[],"operation":{"copy":null},)"
                           R"("fileCount":0,"totalBytes":0,"reverted":false})";
  struct Case {
    const char* name;
    std::string entry;
    JournalEntry expected;
  };
  const Case cases[] = {
      {"no encrypted, no backupPath",
       R"({"sourcePath":"/a","destinationPath":"/b","kind":"rename","size":1})",
       {"/a", "/b", TransferKind::kRename, 1, std::nullopt, false}},
      {"kind as an object",
       R"({"kind":{"overwrite":null},"size":2,"destinationPath":"/b","sourcePath":"/a",)"
       R"("backupPath":"/k","encrypted":true})",
       {"/a", "/b", TransferKind::kOverwrite, 2, "/k", true}},
      {"array without encrypted",
       R"(["/a","/b","copyDelete",18446744073709551615,null])",
       {"/a", "/b", TransferKind::kCopyDelete, 18446744073709551615u, std::nullopt, false}},
      {"array with all six", R"(["/a","/b","copy",0,"/k",true])", {"/a", "/b", TransferKind::kCopy, 0, "/k", true}},
  };
  for (const Case& c : cases) {
    // The same wrapper for every case, so any failure belongs to the entry form alone.
    const std::string text = " \t\r\n{\"entries\":[" + c.entry + "],\"createdDirs\":[],\"meta\":" + meta + "}\n ";
    auto journal = parse_session_journal(text);
    ASSERT_TRUE(journal) << c.name << ": " << journal.error().text();
    ASSERT_EQ(journal->entries.size(), 1u) << c.name;
    EXPECT_EQ(journal->entries[0], c.expected) << c.name;
    EXPECT_EQ(journal->meta.operation, FileOperation::kCopy) << c.name;
    EXPECT_EQ(journal->meta.reverted_at, std::nullopt) << c.name;
  }
}

// The list uses no blanks or line breaks, with the meta keys in the same order as the pretty
// journal. An empty list gives exactly `[]`.
TEST(SessionJournal, MetasAreListedAsCompactObjectsInKeyOrder) {
  SessionMeta reverted = sample_journal().meta;
  reverted.reverted = true;
  reverted.reverted_at = "2024-03-06T08:00:00+01:00";
  EXPECT_EQ(session_metas_json({}), "[]");
  EXPECT_EQ(session_metas_json({sample_journal().meta, reverted}),
            R"([{"id":"0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a","createdAt":"2024-03-05T14:07:09.120+01:00",)"
            R"("roots":["/home/u/Downloads"],"outputRoot":"/home/u/Downloads/Organized","operation":"copy",)"
            R"("fileCount":2,"totalBytes":5000000000,"reverted":false,"revertedAt":null},)"
            R"({"id":"0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a","createdAt":"2024-03-05T14:07:09.120+01:00",)"
            R"("roots":["/home/u/Downloads"],"outputRoot":"/home/u/Downloads/Organized","operation":"copy",)"
            R"("fileCount":2,"totalBytes":5000000000,"reverted":true,"revertedAt":"2024-03-06T08:00:00+01:00"}])");
}

}  // namespace
}  // namespace ordanex
