#pragma once

class VortrelProcessor;

// The processor inside a plug-in instance, for the editor the UI opens on it (instance access).
namespace Lv2Instance
{
VortrelProcessor* processorOf(void* handle);
}
