// vortrel-factory-presets: writes the factory presets into a folder (the repository's
// presets/factory), saving each through the plug-in's own preset library in a private user folder.

#include "FactoryPresets.h"

#include "plugin/VortrelProcessor.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vortrel-factory-presets <output folder>\n";
        return 2;
    }
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);

    // The processor's library lives in the user folder: point it at a private one.
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("vortrel-factory-presets", "", false);
    if (home.createDirectory().failed())
    {
        std::cerr << "vortrel-factory-presets: cannot create " << home.getFullPathName() << "\n";
        return 1;
    }
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    // An empty "Factory" folder: the library does not write its built-in copies, and the
    // processor starts from the parameters' defaults, as the presets are defined.
    home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel/Factory").createDirectory();

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VortrelProcessor processor;
        const auto files = saveFactoryPresets(processor);
        if (files.isEmpty())
        {
            std::cerr << "vortrel-factory-presets: a preset could not be saved\n";
            status = 1;
        }
        else if (output.createDirectory().failed())
        {
            std::cerr << "vortrel-factory-presets: cannot create " << output.getFullPathName() << "\n";
            status = 1;
        }
        else
        {
            for (const auto& old : output.findChildFiles(juce::File::findFiles, false, "*.vtp"))
                old.deleteFile();
            for (const auto& file : files)
            {
                if (!file.copyFileTo(output.getChildFile(file.getFileName())))
                {
                    std::cerr << "vortrel-factory-presets: cannot copy " << file.getFileName() << "\n";
                    status = 1;
                }
            }
            if (status == 0)
                std::cout << files.size() << " factory presets written to " << output.getFullPathName() << "\n";
        }
    }
    home.deleteRecursively();
    return status;
}
