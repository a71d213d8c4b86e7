// The editor's link in the VST2 plug-in: every call goes straight to the VST2
// plug-in object; the typed messages end in its dispatcher.
#pragma once

#include "plugin/pluginlink.h"

class Tarvex;

class Vst2PluginLink : public PluginLink {
 public:
  explicit Vst2PluginLink(Tarvex* plugin = nullptr) : plugin(plugin) {}

  Tarvex* getPlugin() const { return plugin; }

  // The host's vendor and product strings joined by a blank (either left
  // out when the host does not answer); empty without a plug-in.
  std::string getHostName() const override;

  // Commands to the plug-in's dispatcher; nothing without a plug-in.
  void sendBinaryMessage(std::string key, const void* data, uint32_t size) const override;
  void sendIntMessage(std::string key, int64_t value) const override;
  void sendFloatMessage(std::string key, float value) const override;
  void sendStringMessage(std::string key, std::string text) const override;
  // A bank file to import: "importbank" with the path.
  void sendBankImport(const std::string& path) const override;

  double getEditorSize() const override;
  bool setHiddenParam(int32_t index, double value) const override;

  // The plug-in's value of a parameter (0 without a plug-in).
  double getParameter(int32_t id) const override;
  // The plug-in's setParameterAutomated (the host is told); false without a plug-in.
  bool setParameter(int32_t id, double value) const override;
  // audioMasterBeginEdit / audioMasterEndEdit with the id as the index.
  void beginEdit(int32_t id) const override;
  void endEdit(int32_t id) const override;
  // 0.0625 in NKS mode, else 0.5.
  double getDelaySyncThreshold() const override;

 private:
  Tarvex* plugin = nullptr;
};
