// Parses arbitrary bytes as a registry file; a file that parses must survive being written
// and read back with the same keys and values.

#include "fuzz/FuzzSupport.h"
#include "registry/RegistryFile.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace marlune;
    using namespace marlune::fuzz;

    const auto document = ParseRegistryText(AsText(data, size));
    // Bytes that do not parse are a normal result, not a failure.
    if (!document)
        return 0;
    const std::string text = RegistryText(*document);
    const auto again = ParseRegistryText(text);
    if (!again) {
        std::fprintf(stderr, "%s", text.c_str());
        Fail("the written registry text does not parse");
    }
    // Checked first because the loop below uses one index for both key lists.
    if (again->keys.size() != document->keys.size())
        Fail("the written registry text has another number of keys");
    // Keys are compared by position, so a changed order of differing keys fails too.
    for (std::size_t i = 0; i < document->keys.size(); ++i) {
        const RegistryKey& before = document->keys[i];
        const RegistryKey& after = again->keys[i];
        if (before.path != after.path)
            Fail("a key has another path once written");
        if (before.values != after.values)
            Fail("a key has other values once written");
    }
    // Only being found counts here: the key returned is not compared with the one looked up.
    for (const RegistryKey& key : document->keys) {
        if (FindRegistryKey(*document, key.path) == nullptr)
            Fail("a key of the document is not found by its path");
        // The result is dropped; the call just runs DataText on whatever data the parser let
        // through.
        for (const RegistryValue& value : key.values)
            DataText(value.data);
    }
    return 0;
}
