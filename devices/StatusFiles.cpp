/*
 * Builds the fast and the slow status documents from the shared status context and writes each to
 * its file through the file system's replace. The fast one holds each device's fast part. The slow
 * one adds, after the devices, every filled output slot in channel order and then the message
 * list.
 */
#include "devices/StatusFiles.h"

#include "devices/DeviceContext.h"
#include "devices/DeviceTable.h"
#include "devices/OutputTable.h"
#include "devices/StatusContext.h"
#include "platform/FileSystem.h"
#include "protocol/InstallationPaths.h"
#include "protocol/StatusDocument.h"

std::string FastXmlText(const StatusContext& s) {
  std::string text;
  AppendFastHead(text, s.SlowId);
  s.devices.forEach([&](TessaroDev& d) { d.do_WriteFastXml(text); });
  AppendFastTail(text);
  return text;
}

std::string SlowXmlText(const StatusContext& s) {
  std::string text;
  AppendSlowHead(text, s.SlowId, s.context.EnableOutput);
  s.devices.forEach([&](TessaroDev& d) { d.do_WriteSlowXml(text); });
  for (int32_t ch = 0; ch < OutputTable::kSize; ++ch) {
    if (const DigitalOutput* channel = s.outputs.get(ch)) channel->writeXml(text);
  }
  AppendSlowTail(text, s.MessageList);
  return text;
}

void WriteFastXml(const StatusContext& s) {
  s.context.files.replace(s.context.path(kFastXml), FastXmlText(s));
}

void WriteSlowXml(const StatusContext& s) {
  s.context.files.replace(s.context.path(kSlowXml), SlowXmlText(s));
}
