#pragma once

// Boards that answer late or refuse, shared by the tests that download to them from the command
// line, to several boards at once and from the window: a late reply never turns a block or a
// final header the board refused into a success, and a board that is only slow, with everything
// accepted, is loaded.

#include <string>
#include <vector>

namespace latereplies {

struct Case {
    std::vector<std::string> faults;  // z417-sim's options; blocks count from 1 after sync
    bool accepted;                    // the board takes every block and the download succeeds
    const char* reason;               // part of the failure's reason (empty when accepted)
};

// For a file of two runs, 0000 and 0040: header 1, data block 2, header 3, data block 4, the
// final header 5.
inline const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {{"--late-reply", "1:250", "--refuse-block", "4"},
         false,
         "accepted none of 17 transmissions of the data block 0040-007F"},
        {{"--late-first-copies", "150", "--refuse-final"},
         false,
         "accepted none of 17 transmissions of the final header"},
        {{"--late-first-copies", "250", "--refuse-final"},
         false,
         "accepted none of 17 transmissions of the final header"},
        {{"--late-reply", "3:300", "--refuse-final"},
         false,
         "accepted none of 17 transmissions of the final header"},
        {{"--refuse-final"}, false, "accepted none of 17 transmissions of the final header"},
        {{"--refuse-block", "2"},
         false,
         "accepted none of 17 transmissions of the data block 0000-003F"},
        {{"--late-replies", "120"}, true, ""},
        {{"--late-first-copies", "250"}, true, ""},
        {{"--late-reply", "3:300"}, true, ""},
    };
    return cases;
}

// The case's options as one line, to name it in a failure.
inline std::string Name(const Case& c) {
    std::string name;
    for (const std::string& fault : c.faults) {
        name += (name.empty() ? "" : " ") + fault;
    }
    return name.empty() ? "clean" : name;
}

}  // namespace latereplies
