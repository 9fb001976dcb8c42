// The table itself: every case both windows must pass.
#include "behaviour_cases.h"

#include "hex_cases.h"

namespace Behaviour {
namespace {

// The first sentence of each failure message. The texts speak of GetPortByte and SetPortByte,
// while the library's functions are GetPortVal and SetPortVal; a change of wording here must go
// with the window's own text.
const std::u16string initializeFailed = u"Whoops ! There is a problem with InitializeWinIo.";
const std::u16string readFailed = u"Whoops ! There is a problem with GetPortByte.";
const std::u16string writeFailed = u"Whoops ! There is a problem with SetPortByte.";

// A start that reports: nothing read into the boxes, no focus looked at.
Step failingStart(std::vector<Call> calls) {
    return Step(Action::Start).makes(std::move(calls));
}

// A start beside the double without the optional functions: no first port asked for.
Step startWithoutOptional() {
    return start().makes({initialize(), read(0x378, 0), read(0x379, 0)});
}

// The registers hold new values, then a step that may or may not read them.
Step readsNewValues(Step step) {
    // The new values differ from the 0 that an untouched register gives at the start, so an old
    // reading cannot pass for a new one. The status boxes are written bit 0 first: 10 hex is bit 4
    // alone, hence the 1 in fifth place.
    return step.registerHolds(0x378, 0x5A)
        .registerHolds(0x379, 0x10)
        .makes({read(0x378, 0x5A), read(0x379, 0x10)})
        .shows("TxtPortByte", u"5A")
        .shows("TxtPortByte1", u"10")
        .statusBoxes("00001000");
}
// Gives the registers the same new values but lists no call and no new text: a key that did read
// would make two calls and change both value boxes.
Step readsNothing(Step step) {
    return step.registerHolds(0x378, 0x5A).registerHolds(0x379, 0x10);
}

// A case is its name, what the library holds and answers, and the steps with what each must bring
// about. Double::WithoutOptional as a fourth part picks the double that can neither name a first
// port nor give a reason. The calls in makes stand in the order the window makes them.
void addStartCases(std::vector<Case> &all) {
    // The call records all 32 bits the library handed over, while the boxes show the low 8:
    // FFFFFF05 gives 5, with no leading zero, and 12345678 gives 78. In binary 78 is 01111000, so
    // from bit 0 up the status boxes are 00011110.
    all.push_back({"the start shows both registers, the low 8 bits of each",
                   Library().holds(0x378, 0xFFFFFF05).holds(0x379, 0x12345678),
                   {start()
                        .makes({initialize(), firstPortAsked(0x378), read(0x378, 0xFFFFFF05),
                                read(0x379, 0x12345678)})
                        .shows("TxtPortByte", u"5")
                        .shows("TxtPortByte1", u"78")
                        .statusBoxes("00011110")}});

    // The window opens on the first parallel port the library names, in upper-case hex, and
    // on 378 and 379 where it names none.
    const struct {
        const char *name;
        // Counts as true by its low 16 bits alone, so FFFF0000 names no port, just as 0 does.
        std::uint32_t result;
        std::uint16_t base;     // what the double would hand back
        std::uint16_t recorded; // what it did hand back
        // Where the window opens: base when it was named and leaves room for a status register
        // after it, else 378. FFFF was named but has no port after it, for FFFF plus one no longer
        // fits in 16 bits.
        std::uint16_t dataPort;
        const char16_t *dataText;
        const char16_t *statusText;
    } firstPorts[] = {
        {"278", 1, 0x278, 0x278, 0x278, u"278", u"279"},
        {"3BC, in capitals", 1, 0x3BC, 0x3BC, 0x3BC, u"3BC", u"3BD"},
        {"a card at D010", 1, 0xD010, 0xD010, 0xD010, u"D010", u"D011"},
        {"none named", 0, 0x278, 0, 0x378, u"378", u"379"},
        {"none named, the high half only true", 0xFFFF0000, 0x278, 0, 0x378, u"378", u"379"},
        {"FFFF, with no room for the status register", 1, 0xFFFF, 0xFFFF, 0x378, u"378", u"379"},
    };
    for (const auto &port : firstPorts) {
        all.push_back(
            {std::string("the library's first parallel port: ") + port.name,
             Library().firstPortAnswers(port.result, port.base),
             {start()
                  .makes({initialize(), firstPortAsked(port.recorded), read(port.dataPort, 0),
                          read(static_cast<std::uint16_t>(port.dataPort + 1), 0)})
                  .shows("TxtPortAddr", port.dataText)
                  .shows("TxtPortAddr1", port.statusText)}});
    }
    // The double is set to answer 278, yet 378 and 379 are read: with the function absent the
    // answer cannot reach the window. An answer of 0 would leave open which of the two caused the
    // fallback.
    all.push_back({"a library without GetWinIoFirstParallelPort opens on 378 and 379",
                   Library().firstPortAnswers(1, 0x278),
                   {startWithoutOptional()},
                   Double::WithoutOptional});

    // 10000 hex has bit 16 set and its low 16 bits clear, which makes it a failure. ShutdownWinIo
    // is still called after it, and no port is asked for or read.
    all.push_back({"InitializeWinIo fails, its high half alone true: reported, never shown",
                   Library().initializeAnswers(0x10000),
                   {failingStart({initialize(), shutdown()}).reportsAtStart(initializeFailed)}});
    all.push_back(
        {"InitializeWinIo fails with two lines of reason",
         Library().initializeAnswers(0).says(
             "/dev/parport0: Permission denied (members of the lp group may open it)\n"
             "/dev/port: Permission denied (only root may open it)"),
         {failingStart({initialize(), shutdown()})
              .reportsAtStart(initializeFailed,
                              {u"/dev/parport0: Permission denied (members of the lp group may "
                               u"open it)",
                               u"/dev/port: Permission denied (only root may open it)"})}});
    // The library speaks UTF-8; the box shows the same characters.
    all.push_back({"InitializeWinIo fails with a reason in Cyrillic",
                   Library().initializeAnswers(0).says(u8"Доступ запрещён: «/dev/port»"),
                   {failingStart({initialize(), shutdown()})
                        .reportsAtStart(initializeFailed, {u"Доступ запрещён: «/dev/port»"})}});
    all.push_back({"InitializeWinIo fails beside a library that does not say why",
                   Library().initializeAnswers(0).says("no access"),
                   {failingStart({initialize(), shutdown()}).reportsAtStart(initializeFailed)},
                   Double::WithoutOptional});
}

// Reads are counted from the start of the case: 1 and 2 are the start's data and status reads, 3
// and 4 those of the first click on BtnGet. readAnswersAt picks one by this number and sets its
// result, while saysOfPort ties a reason to a port, which the message puts after the port's name.
void addReadFailureCases(std::vector<Case> &all) {
    // At the start both reads are made before either is looked at, and the window never shows.
    const Library holding = Library().holds(0x378, 0x21).holds(0x379, 0x87);
    // The failed data read hands back 0 although the register holds 21, and the status read still
    // follows and succeeds with 87. The message names the failed port alone.
    all.push_back(
        {"the data read fails at the start",
         Library(holding).readAnswersAt(1, 0).saysOfPort(0x378, "not a parallel port register"),
         {failingStart(
              {initialize(), firstPortAsked(0x378), read(0x378, 0), read(0x379, 0x87), shutdown()})
              .reportsAtStart(readFailed, {u"Port 378: not a parallel port register"})}});
    all.push_back({"the status read fails at the start",
                   Library(holding).readAnswersAt(2, 0).saysOfPort(0x379, "no access to it"),
                   {failingStart({initialize(), firstPortAsked(0x378), read(0x378, 0x21),
                                  read(0x379, 0), shutdown()})
                        .reportsAtStart(readFailed, {u"Port 379: no access to it"})}});
    // One message carries both reasons, the data port's first. A window that gave up after the
    // first failed read would neither make the second call nor know its reason.
    all.push_back({"both reads fail at the start, each with its reason",
                   Library(holding)
                       .readAnswersAt(1, 0)
                       .readAnswersAt(2, 0)
                       .saysOfPort(0x378, "not a parallel port register")
                       .saysOfPort(0x379, "no access to it"),
                   {failingStart({initialize(), firstPortAsked(0x378), read(0x378, 0),
                                  read(0x379, 0), shutdown()})
                        .reportsAtStart(readFailed, {u"Port 378: not a parallel port register",
                                                     u"Port 379: no access to it"})}});

    // On Read, after a start that showed 21 and 87: the registers now hold other values, and
    // no box changes.
    const Step shown =
        start()
            .makes({initialize(), firstPortAsked(0x378), read(0x378, 0x21), read(0x379, 0x87)})
            .shows("TxtPortByte", u"21")
            .shows("TxtPortByte1", u"87")
            .statusBoxes("11100001");
    // Read is all or nothing: the status read succeeds with 0, yet the box keeps 87 and its status
    // boxes because the data read failed. ShutdownWinIo then follows in the same step.
    all.push_back(
        {"the data read fails on Read: no box changes",
         Library(holding).readAnswersAt(3, 0).saysOfPort(0x378, "not a parallel port register"),
         {shown, click("BtnGet")
                     .registerHolds(0x378, 0x42)
                     .registerHolds(0x379, 0x00)
                     .makes({read(0x378, 0), read(0x379, 0), shutdown()})
                     .reports(readFailed, {u"Port 378: not a parallel port register"})}});
    // The double hands the value back even so: a false result is false whatever came with it.
    all.push_back(
        {"only the status read fails on Read, its high half alone true",
         Library(holding).readAnswersAt(4, 0xFFFF0000).saysOfPort(0x379, "no access to it"),
         {shown, click("BtnGet")
                     .registerHolds(0x378, 0x42)
                     .registerHolds(0x379, 0x55)
                     .makes({read(0x378, 0x42), read(0x379, 0x55), shutdown()})
                     .reports(readFailed, {u"Port 379: no access to it"})}});
    // A port without a reason gets no line of its own, so the message has one line for 379 and
    // nothing about 378. The registers still hold 21 and 87; the 0s in the calls come from the
    // failed results.
    all.push_back({"both reads fail on Read, the data read without a reason",
                   Library(holding).readAnswersAt(3, 0).readAnswersAt(4, 0).saysOfPort(
                       0x379, "no access to it"),
                   {shown, click("BtnGet")
                               .makes({read(0x378, 0), read(0x379, 0), shutdown()})
                               .reports(readFailed, {u"Port 379: no access to it"})}});
    all.push_back(
        {"a read fails beside a library that does not say why",
         Library().readAnswersAt(3, 0).saysOfPort(0x378, "not a parallel port register"),
         {startWithoutOptional(),
          click("BtnGet").makes({read(0x378, 0), read(0x379, 0), shutdown()}).reports(readFailed)},
         Double::WithoutOptional});
}

void addReadCases(std::vector<Case> &all) {
    const struct {
        const char *name;
        std::uint32_t data, status;
        const char16_t *dataText, *statusText;
        // Bit 0 comes first, the reverse of how a binary number is written: 06 is 00000110 and
        // stands here as 01100000.
        const char *statusBoxes;
    } registers[] = {
        {"AB, and BUSY alone", 171, 0x80, u"AB", u"80", "00000001"},
        {"all ones", 0xFF, 0xFF, u"FF", u"FF", "11111111"},
        {"NC bit 0 alone", 5, 0x01, u"5", u"1", "10000000"},
        {"IRQ and NC bit 1", 0x10, 0x06, u"10", u"6", "01100000"},
        {"the high bits ignored", 0x1FF, 0xA00, u"FF", u"0", "00000000"},
    };
    for (const auto &r : registers) {
        // The start finds both registers at 0, and the values arrive only with the click, so what
        // the boxes show must come from this read.
        all.push_back({std::string("Read shows the registers: ") + r.name,
                       Library(),
                       {start(), click("BtnGet")
                                     .registerHolds(0x378, r.data)
                                     .registerHolds(0x379, r.status)
                                     .makes({read(0x378, r.data), read(0x379, r.status)})
                                     .shows("TxtPortByte", r.dataText)
                                     .shows("TxtPortByte1", r.statusText)
                                     .statusBoxes(r.statusBoxes)}});
    }
    // All eight boxes are set first, so that a read which only ticked boxes for set bits, and
    // cleared none, would be caught.
    all.push_back(
        {"a read clears the status boxes the last read set",
         Library().holds(0x378, 0xFF).holds(0x379, 0xFF),
         {start()
              .makes({initialize(), firstPortAsked(0x378), read(0x378, 0xFF), read(0x379, 0xFF)})
              .shows("TxtPortByte", u"FF")
              .shows("TxtPortByte1", u"FF")
              .statusBoxes("11111111"),
          click("BtnGet")
              .registerHolds(0x378, 0)
              .registerHolds(0x379, 0)
              .makes({read(0x378, 0), read(0x379, 0)})
              .shows("TxtPortByte", u"0")
              .shows("TxtPortByte1", u"0")
              .statusBoxes("00000000")}});
    for (const HexCases::NumberToText &row : HexCases::numberToText) {
        all.push_back({std::string("the data register in hex: ") + row.name,
                       Library().holds(0x378, row.value),
                       {start()
                            .makes({initialize(), firstPortAsked(0x378), read(0x378, row.value),
                                    read(0x379, 0)})
                            .shows("TxtPortByte", std::u16string(row.text))}});
    }

    // Each address as typed, in the data address box and then in the status one: the status
    // port is what its own box says, never the data port and one.
    for (const HexCases::TextToNumber &row : HexCases::textToNumber) {
        // An address box holds at most 4 characters, so a longer text would be cut and could not
        // be shown as typed.
        if (row.text.size() > 4)
            continue;
        const std::u16string text(row.text);
        // Before the second read the data box goes to 278, so a status port worked out from it
        // would come out as 279 and not as the typed address. The box keeps the text as typed;
        // only the port number is converted.
        all.push_back({std::string("the address typed: ") + row.name,
                       Library(),
                       {start(), type("TxtPortAddr", text).shows("TxtPortAddr", text),
                        click("BtnGet").makes({read(row.number, 0), read(0x379, 0)}),
                        type("TxtPortAddr1", text).shows("TxtPortAddr1", text),
                        type("TxtPortAddr", u"278").shows("TxtPortAddr", u"278"),
                        click("BtnGet").makes({read(0x278, 0), read(row.number, 0)})}});
    }

    // Which keys read, and which do nothing.
    all.push_back(
        {"Alt+R reads", Library(), {start(), readsNewValues(accessKey(u'r', "TxtPortByte"))}});
    all.push_back(
        {"Enter in TxtPortAddr reads", Library(), {start(), readsNewValues(enter("TxtPortAddr"))}});
    // Qt has two key codes for Enter, Key_Return for the main one and Key_Enter for the keypad's,
    // so one working does not show that the other does.
    all.push_back({"the keypad's Enter in TxtPortAddr reads",
                   Library(),
                   {start(), readsNewValues(keypadEnter("TxtPortAddr"))}});
    all.push_back({"Space on BtnGet reads", Library(), {start(), readsNewValues(space("BtnGet"))}});
    all.push_back({"an address typed, then Enter, reads there",
                   Library(),
                   {start(), type("TxtPortAddr", u"3bc").shows("TxtPortAddr", u"3bc"),
                    enter("TxtPortAddr").makes({read(0x3BC, 0), read(0x379, 0)})}});
    // Of the four text boxes the data address box alone reads on Enter; this case and the next two
    // hold the others to doing nothing.
    all.push_back({"Enter in TxtPortAddr1 does nothing",
                   Library(),
                   {start(), readsNothing(enter("TxtPortAddr1"))}});
    all.push_back({"Enter in TxtPortByte does nothing",
                   Library(),
                   {start(), readsNothing(enter("TxtPortByte"))}});
    all.push_back({"Enter in TxtPortByte1 does nothing",
                   Library(),
                   {start(), readsNothing(enter("TxtPortByte1"))}});
    all.push_back({"Alt+Q, the hidden Quit, does nothing",
                   Library(),
                   {start(), readsNothing(accessKey(u'q', "TxtPortByte"))}});

    // The FF found at the start ticks no data box, or the first click would not write 01. D0 and
    // D5 then make 01 + 20 = 21. The last read shows 0 in the value box and names no data boxes,
    // which stay as they were.
    all.push_back(
        {"a read leaves the data boxes as the user set them",
         Library().holds(0x378, 0xFF),
         {start()
              .makes({initialize(), firstPortAsked(0x378), read(0x378, 0xFF), read(0x379, 0)})
              .shows("TxtPortByte", u"FF"),
          click("Check1")
              .makes({write(0x378, 0x01)})
              .shows("TxtPortByte", u"1")
              .dataBoxes("10000000"),
          click("Check6")
              .makes({write(0x378, 0x21)})
              .shows("TxtPortByte", u"21")
              .dataBoxes("10000100"),
          click("BtnGet")
              .registerHolds(0x378, 0)
              .makes({read(0x378, 0), read(0x379, 0)})
              .shows("TxtPortByte", u"0")}});
}

void addWriteCases(std::vector<Case> &all) {
    // Each press of a data box writes the byte of all eight, shown first.
    const auto press = [](Step step, std::uint32_t byte, const char16_t *shown, const char *boxes) {
        // One byte in three forms: as written to 378, as hex text and as eight boxes with D0
        // first. They must agree, as in 89, where D0, D3 and D7 give 1 + 8 + 80 and the boxes
        // 10010001. It fits only cases whose address box still says 378 and whose write succeeds.
        return step.makes({write(0x378, byte)}).shows("TxtPortByte", shown).dataBoxes(boxes);
    };
    all.push_back({"a click on D0 writes 1",
                   Library(),
                   {start(), press(click("Check1"), 1, u"1", "10000000")}});
    all.push_back({"D7 alone writes 80",
                   Library(),
                   {start(), press(click("Check8"), 0x80, u"80", "00000001")}});
    all.push_back({"D0, then D3, writes 1, then 9",
                   Library(),
                   {start(), press(click("Check1"), 1, u"1", "10000000"),
                    press(click("Check4"), 9, u"9", "10010000")}});
    // Each step adds the next bit to those already set, so the byte grows from 01 to 03 to 07 and
    // on to FF. The text goes to two digits at the fifth box, where F becomes 1F.
    all.push_back({"all eight boxes one by one, up to FF",
                   Library(),
                   {start(), press(click("Check1"), 0x01, u"1", "10000000"),
                    press(click("Check2"), 0x03, u"3", "11000000"),
                    press(click("Check3"), 0x07, u"7", "11100000"),
                    press(click("Check4"), 0x0F, u"F", "11110000"),
                    press(click("Check5"), 0x1F, u"1F", "11111000"),
                    press(click("Check6"), 0x3F, u"3F", "11111100"),
                    press(click("Check7"), 0x7F, u"7F", "11111110"),
                    press(click("Check8"), 0xFF, u"FF", "11111111")}});
    all.push_back({"clearing the last set box writes 0",
                   Library(),
                   {start(), press(click("Check5"), 0x10, u"10", "00001000"),
                    press(click("Check5"), 0, u"0", "00000000")}});
    all.push_back({"Space on D0, D3 and D7 writes as a click does",
                   Library(),
                   {start(), press(space("Check1"), 0x01, u"1", "10000000"),
                    press(space("Check4"), 0x09, u"9", "10010000"),
                    press(space("Check8"), 0x89, u"89", "10010001")}});
    all.push_back({"Space twice on D1 sets it and clears it",
                   Library(),
                   {start(), press(space("Check2"), 2, u"2", "01000000"),
                    press(space("Check2"), 0, u"0", "00000000")}});
    // The byte is built from the boxes and not from the register: F0 is held, yet a click on D0
    // writes 1 and not F1.
    all.push_back(
        {"right after the start the boxes are clear, whatever the register holds",
         Library().holds(0x378, 0xF0),
         {start()
              .makes({initialize(), firstPortAsked(0x378), read(0x378, 0xF0), read(0x379, 0)})
              .shows("TxtPortByte", u"F0"),
          press(click("Check1"), 1, u"1", "10000000")}});

    // Write writes the boxes' byte, whatever the value box holds.
    all.push_back({"Write after AA was typed writes the boxes' byte over it",
                   Library(),
                   {start(), press(click("Check2"), 2, u"2", "01000000"),
                    press(click("Check3"), 6, u"6", "01100000"),
                    type("TxtPortByte", u"AA").shows("TxtPortByte", u"AA"),
                    click("BtnSet").makes({write(0x378, 6)}).shows("TxtPortByte", u"6")}});
    // D1 and D2 make 2 + 4 = 6. The key is pressed with the focus in an address box, so the write
    // needs neither the focus on its button nor a changed box.
    all.push_back({"Alt+W writes the same byte again",
                   Library(),
                   {start(), press(click("Check2"), 2, u"2", "01000000"),
                    press(click("Check3"), 6, u"6", "01100000"),
                    accessKey(u'w', "TxtPortAddr").makes({write(0x378, 6)})}});
    // With no box ticked the byte is 0, and the 33 shown since the start gives way to it in the
    // value box.
    all.push_back(
        {"Write right after the start writes 0",
         Library().holds(0x378, 0x33),
         {start()
              .makes({initialize(), firstPortAsked(0x378), read(0x378, 0x33), read(0x379, 0)})
              .shows("TxtPortByte", u"33"),
          click("BtnSet").makes({write(0x378, 0)}).shows("TxtPortByte", u"0")}});
    all.push_back({"Space on BtnSet writes",
                   Library(),
                   {start(), press(click("Check8"), 0x80, u"80", "00000001"),
                    space("BtnSet").makes({write(0x378, 0x80)})}});
    all.push_back({"a write goes to the port typed",
                   Library(),
                   {start(), type("TxtPortAddr", u"278").shows("TxtPortAddr", u"278"),
                    click("Check1")
                        .makes({write(0x278, 1)})
                        .shows("TxtPortByte", u"1")
                        .dataBoxes("10000000")}});
    // The status register changes to 08 with the click, but neither write lists a read, so the
    // status box still says 80.
    all.push_back(
        {"a write reads nothing back",
         Library().holds(0x379, 0x80),
         {start()
              .makes({initialize(), firstPortAsked(0x378), read(0x378, 0), read(0x379, 0x80)})
              .shows("TxtPortByte1", u"80")
              .statusBoxes("00000001"),
          press(click("Check1").registerHolds(0x379, 0x08), 1, u"1", "10000000"),
          click("BtnSet").makes({write(0x378, 1)})}});

    // Writes are counted apart from reads: the click on Check1 is write 1 and the click on Check8
    // write 2. FFFF0000 has its low 16 bits clear and so fails. The boxes and the text are already
    // at 81 by then and are not taken back.
    all.push_back({"a write fails: the value box already shows the byte",
                   Library().writeAnswersAt(2, 0xFFFF0000),
                   {start(), press(click("Check1"), 1, u"1", "10000000"),
                    click("Check8")
                        .makes({write(0x378, 0x81), shutdown()})
                        .shows("TxtPortByte", u"81")
                        .dataBoxes("10000001")
                        .reports(writeFailed)}});
    all.push_back(
        {"a write to a status register fails, with the library's reason",
         Library().writeAnswersAt(1, 0).saysOfPort(0x379,
                                                   "a write to a status register needs root"),
         {start(), type("TxtPortAddr", u"379").shows("TxtPortAddr", u"379"),
          click("Check1")
              .makes({write(0x379, 1), shutdown()})
              .shows("TxtPortByte", u"1")
              .dataBoxes("10000000")
              .reports(writeFailed, {u"Port 379: a write to a status register needs root"})}});
    // Typed in lower case, named as the boxes show ports.
    all.push_back({"a failed write names a port typed in lower case in capitals",
                   Library().writeAnswersAt(1, 0).saysOfPort(0x3BC, "not a parallel port register"),
                   {start(), type("TxtPortAddr", u"3bc").shows("TxtPortAddr", u"3bc"),
                    click("BtnSet")
                        .makes({write(0x3BC, 0), shutdown()})
                        .reports(writeFailed, {u"Port 3BC: not a parallel port register"})}});
    all.push_back({"a write fails beside a library that does not say why",
                   Library().writeAnswersAt(1, 0).saysOfPort(0x378, "no access to it"),
                   {startWithoutOptional(), click("Check1")
                                                .makes({write(0x378, 1), shutdown()})
                                                .shows("TxtPortByte", u"1")
                                                .dataBoxes("10000000")
                                                .reports(writeFailed)},
                   Double::WithoutOptional});
}

void addTextBoxCases(std::vector<Case> &all) {
    // The character beyond the limit is dropped and the earlier ones stay, so 12345 leaves 1234
    // and not 2345. The read then goes to the ports as cut, and its 0s replace what was typed into
    // the two value boxes.
    all.push_back({"each box refuses a character typed beyond its limit",
                   Library(),
                   {start(), type("TxtPortAddr", u"12345").shows("TxtPortAddr", u"1234"),
                    type("TxtPortAddr1", u"ABCDE").shows("TxtPortAddr1", u"ABCD"),
                    type("TxtPortByte", u"ABC").shows("TxtPortByte", u"AB"),
                    type("TxtPortByte1", u"123").shows("TxtPortByte1", u"12"),
                    click("BtnGet")
                        .makes({read(0x1234, 0), read(0xABCD, 0)})
                        .shows("TxtPortByte", u"0")
                        .shows("TxtPortByte1", u"0")}});
    const std::u16string thousands(5000, u'A');
    all.push_back({"each box keeps its limit of a long paste",
                   Library(),
                   {start(), paste("TxtPortAddr", thousands).shows("TxtPortAddr", u"AAAA"),
                    paste("TxtPortAddr1", thousands).shows("TxtPortAddr1", u"AAAA"),
                    paste("TxtPortByte", thousands).shows("TxtPortByte", u"AA"),
                    paste("TxtPortByte1", thousands).shows("TxtPortByte1", u"AA"),
                    click("BtnGet")
                        .makes({read(0xAAAA, 0), read(0xAAAA, 0)})
                        .shows("TxtPortByte", u"0")
                        .shows("TxtPortByte1", u"0")}});
    all.push_back({"a pasted address is read",
                   Library(),
                   {start(), paste("TxtPortAddr", u"3bc").shows("TxtPortAddr", u"3bc"),
                    click("BtnGet").makes({read(0x3BC, 0), read(0x379, 0)})}});
}

void addKeyboardAndCloseCases(std::vector<Case> &all) {
    // Labels and the disabled or hidden controls take no focus.
    std::vector<Step> walk = {start()};
    // Fourteen Tabs, each starting where the last one left the focus, so the order of the list
    // matters. The walk stops once at both buttons, the four text boxes and the eight data boxes.
    for (const char *next :
         {"BtnGet", "BtnSet", "TxtPortByte", "Check1", "Check2", "Check3", "Check4", "Check5",
          "Check6", "Check7", "Check8", "TxtPortAddr1", "TxtPortByte1", "TxtPortAddr"})
        walk.push_back(tab().focusIn(next));
    all.push_back({"Tab walks the keyboard order", Library(), walk});

    all.push_back({"the close box stops the library once", Library(), {start(), closeBox()}});
    all.push_back(
        {"the close box after writes and reads",
         Library(),
         {start(),
          click("Check3").makes({write(0x378, 4)}).shows("TxtPortByte", u"4").dataBoxes("00100000"),
          click("BtnGet").makes({read(0x378, 0), read(0x379, 0)}).shows("TxtPortByte", u"0"),
          closeBox()}});
}

// Builds the table group by group into one vector, then closes what is still open, so a new group
// has to be added before the loop. The loop looks at the last step, and back() on an empty vector
// is undefined: a case needs at least one step.
std::vector<Case> allCases() {
    std::vector<Case> all;
    addStartCases(all);
    addReadFailureCases(all);
    addReadCases(all);
    addWriteCases(all);
    addTextBoxCases(all);
    addKeyboardAndCloseCases(all);
    // Every case ends with the window closed: a case that leaves it open closes it.
    for (Case &behaviour : all)
        if (!behaviour.steps.back().closes)
            behaviour.steps.push_back(closeBox());
    return all;
}

} // namespace

// The table is built on the first call and kept until the program ends, so later calls get the
// same cases and references to them stay valid. It copies the message texts above, which are
// themselves set up at program start; a call from another file's static initialiser could come
// before them.
const std::vector<Case> &cases() {
    static const std::vector<Case> all = allCases();
    return all;
}

} // namespace Behaviour
