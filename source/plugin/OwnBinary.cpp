#include "plugin/OwnBinary.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

juce::File OwnBinary::program()
{
    char path[PATH_MAX];
    const auto length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    return juce::File(juce::String::fromUTF8(path, (int)length));
}

juce::File OwnBinary::file()
{
    // The loader's record of the object this function lies in: a shared object has the path it was
    // opened by, the program itself an empty name (glibc's dladdr would give argv[0] for it).
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&OwnBinary::file), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) !=
            0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
        return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(map->l_name));
    return program();
}
