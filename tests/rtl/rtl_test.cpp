/*
 * Pins down the runtime basics: integer parsing, string lists, component ownership and file
 * streams. Refusals are checked through the exception type and, for parsing and file opening, the
 * exact message too. Each test builds its own objects; only the stream test touches the disk.
 */
#include <gtest/gtest.h>

#include "platform/rtl/classes.h"
#include "platform/rtl/paths.h"

using namespace qd;

TEST(StrToInt, AcceptsDecimalHexAndLeadingBlanks) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"21", 21}, {"  21", 21}, {"-5", -5}, {"$1F", 31}, {"0x15", 21}, {"0X15", 21}, {"4294967296", 4294967296LL},
    };
    // The 64-bit variant is needed for the last case: 4294967296 is 2^32, too large for 32 bits.
    for (auto& c : cases) EXPECT_EQ(StrToInt64(c.text), c.value) << c.text;
}

TEST(StrToInt, RefusesTrailingTextAndEmpty) {
    // Blanks are skipped, nothing else: a tab is not a blank.
    for (const char* bad : {"", " ", "12.", "12 ", "x", "$", "0x", "\t4", " \t4"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    // Well-formed, but out of range for the 32-bit result, so it is refused rather than wrapped to
    // 0.
    EXPECT_THROW(StrToInt("4294967296"), EConvertError);
}

TEST(StringList, SplitsAtEveryLineBreakKind) {
    TStringList l;
    // CR LF counts as one break, so only the doubled pair after d yields an empty item.
    l.SetText("a\r\nb\nc\rd\r\n\r\ne");
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
    // A closing break ends its line and starts no further, empty one.
    l.SetText("x\r\n");
    EXPECT_EQ(l.Count(), 1);
    l.SetText("");
    EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, SortedKeepsCaseInsensitiveOrderAndIgnoresDuplicates) {
    TStringList l;
    l.SetSorted(true);
    l.Add("C:\\temp\\b.txt");
    l.Add("c:\\TEMP\\a.txt");
    // Equal but for case to the entry at index 1: that index comes back and the first spelling
    // stays.
    EXPECT_EQ(l.Add("C:\\TEMP\\B.TXT"), 1);
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"c:\\TEMP\\a.txt", "C:\\temp\\b.txt"}));
    l.SetDuplicates(dupError);
    EXPECT_THROW(l.Add("c:\\temp\\A.TXT"), EStringListError);
}

TEST(Component, OwnerFreesOwnedAndKeepsCreationOrder) {
    struct Probe : TComponent {
        Probe(TComponent* o, int* dead) : TComponent(o), dead_(dead) {}
        ~Probe() override { ++*dead_; }
        int* dead_;
    };
    int dead = 0;
    auto* owner = new TComponent(nullptr);
    auto* a = new Probe(owner, &dead);
    a->SetName("First");
    auto* b = new Probe(owner, &dead);
    b->SetName("Second");
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(owner->FindComponent("second"), b);
    // An owned component deleted early must leave its owner's list, or deleting the owner would
    // free it a second time. The final count of 2 is one for b here and one for a through the
    // owner.
    delete b;
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(dead, 2);
}

TEST(FileStream, CreateTruncatesAndOpenFailsWithName) {
    const std::string name = testing::TempDir() + "rtl_fs.bin";
    {
        // The inner scope closes the stream before the file is opened again.
        TFileStream f(name, fmCreate);
        f.WriteBuffer("hello", 5);
    }
    {
        TFileStream f(name, fmOpenRead | fmShareDenyNone);
        EXPECT_EQ(f.Size(), 5);
    }
    { TFileStream f(name, fmCreate); }
    EXPECT_TRUE(FileExists(name));
    TFileStream f(name, fmOpenRead);
    // Creating over the existing five bytes has emptied the file.
    EXPECT_EQ(f.Size(), 0);
    try {
        TFileStream g(name + ".missing/x", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + name + ".missing/x");
    }
}
