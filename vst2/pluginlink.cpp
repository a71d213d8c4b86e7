/*
 * Forwards the editor's calls to the bound plug-in object. When none is bound, the results are
 * fixed: an empty name, zero values, false from setters and 0.5 as the delay-sync threshold.
 */
#include "vst2/pluginlink.h"

#include "editor/tarvexeditor.h"
#include "vst2/tarvex.h"

std::string Vst2PluginLink::getHostName() const {
  if (!plugin) return {};
  // Hosts may write more than the 64 bytes the interface names.
  char vendor[256] = {};
  char product[256] = {};
  const bool hasVendor = plugin->getHostVendorString(vendor);
  const bool hasProduct = plugin->getHostProductString(product);
  // Forcing the last byte to zero keeps each buffer a terminated string, even when a host fills
  // it.
  vendor[sizeof vendor - 1] = 0;
  product[sizeof product - 1] = 0;
  // The vendor alone gives its text; both give vendor, a blank, then product; neither gives an
  // empty name.
  std::string name = hasVendor ? vendor : "";
  if (hasVendor && hasProduct) name += ' ';
  if (hasProduct) name += product;
  return name;
}

void Vst2PluginLink::sendBinaryMessage(std::string key, const void* data, uint32_t size) const {
  // Without data the size sent is 0, so no length goes with a null pointer.
  if (plugin) plugin->handleEditorMessage(Tarvex::kBinaryMessage, data ? size : 0, data, key.c_str(), 0.0f);
}

void Vst2PluginLink::sendIntMessage(std::string key, int64_t value) const {
  if (plugin) plugin->handleEditorMessage(Tarvex::kIntMessage, value, nullptr, key.c_str(), 0.0f);
}

void Vst2PluginLink::sendFloatMessage(std::string key, float value) const {
  if (plugin) plugin->handleEditorMessage(Tarvex::kFloatMessage, 0, nullptr, key.c_str(), value);
}

void Vst2PluginLink::sendStringMessage(std::string key, std::string text) const {
  if (plugin)
    plugin->handleEditorMessage(Tarvex::kStringMessage, int64_t(text.size()), text.data(), key.c_str(), 0.0f);
}

void Vst2PluginLink::sendBankImport(const std::string& path) const { sendStringMessage("importbank", path); }

double Vst2PluginLink::getEditorSize() const {
  if (!plugin) return 0.0;
  const HiddenParamTable& table = plugin->hiddenParams();
  // Slot 0 of the hidden table is the editor size, read from the "size" setting at construction;
  // an empty table gives 0.
  return table.count > 0 ? table.values[0] : 0.0;
}

bool Vst2PluginLink::setHiddenParam(int32_t index, double value) const {
  if (!plugin || !setHiddenParamValue(plugin->hiddenParams(), index, value)) return false;
  TarvexEditor* editor = plugin->getTarvexEditor();
  // Only slot 0 changes the editor size, so only it flags an open editor to refresh its zoom. A
  // rejected value has already returned false.
  if (index == 0 && editor && editor->openFlag) editor->zoomRefreshFlag = 1;
  return true;
}

double Vst2PluginLink::getParameter(int32_t id) const { return plugin ? double(plugin->getParameter(id)) : 0.0; }

bool Vst2PluginLink::setParameter(int32_t id, double value) const {
  if (!plugin) return false;
  plugin->setParameterAutomated(id, float(value));
  return true;
}

void Vst2PluginLink::beginEdit(int32_t id) const {
  if (plugin) plugin->beginEdit(id);
}

void Vst2PluginLink::endEdit(int32_t id) const {
  if (plugin) plugin->endEdit(id);
}

double Vst2PluginLink::getDelaySyncThreshold() const { return plugin && plugin->inNksMode() ? 0.0625 : 0.5; }
