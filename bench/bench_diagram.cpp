// Save and load of a layout-sized diagram: 1000 module boxes (body, name label, four pins each with
// a shape and a name label), 4000 ports and 2000 links with their arrows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/diagram/diagram.h"

using namespace zt::diagram;

namespace {

// Each box yields two outputs and two inputs, so 1000 boxes give 2000 of each. The link loop takes
// outputs[i] without wrapping, so kLinks must not exceed twice kSymbols.
constexpr int kSymbols = 1000;
constexpr int kLinks = 2000;

// Boxes come first and links second: while the boxes are built, raw pointers to their ports are
// gathered in order, and the links then pick their ends from those lists by index. The pointers
// own nothing and are valid only as long as the ports they refer to.
std::unique_ptr<Model> BuildModel() {
  auto model = std::make_unique<Model>();
  model->SetIntProperty(65536, 48000);
  std::vector<PortComponent*> inputs, outputs;
  for (int i = 0; i < kSymbols; ++i) {
    auto s = std::make_unique<SymbolComponent>();
    s->SetName("Gain" + std::to_string(i + 1));
    s->SetType("Gain");
    s->SetIntProperty(0x10064, 0);
    auto body = std::make_unique<TextComponent>();
    body->SetRect({0, 0, 72, 56});
    body->SetIntProperty(0x1006E, 300);
    body->SetBoolProperty(kPropMultiline, true);
    body->SetBoolProperty(kPropWordbreak, true);
    body->SetIntProperty(kPropHorzAlign, 0);
    body->Fill() = {0xC8D0D4, true};
    body->Line() = {0x000080, 1, 0, true};
    s->Add(std::move(body));
    for (int k = 0; k < 4; ++k) {
      const bool out = k >= 2;
      // k 0 and 1 are inputs, k 2 and 3 outputs, and k % 2 is the row on that side. For k = 3, y
      // is 36, the shape goes to x = 63 and the port to (72, 40).
      const int y = 12 + 24 * (k % 2);
      auto shape = std::make_unique<PolygonComponent>();
      shape->SetVertices({{0, 0}, {9, 4}, {0, 9}});
      shape->SetIntProperty(0x1006E, out ? 1 : 0);
      shape->SetIntProperty(0x1006D, k % 2);
      shape->Fill() = {0x80C000, true};
      shape->MoveTo({out ? 63 : 0, y});
      s->Add(std::move(shape));
      auto label = std::make_unique<TextComponent>();
      // Label text counts from 1 while port names count from 0: k = 2 gives the label "out1" and
      // the port "MonoOutput0".
      label->SetText(out ? "out" + std::to_string(k - 1) : "in" + std::to_string(k + 1));
      label->SetIntProperty(0x1006E, out ? 101 : 100);
      label->SetIntProperty(0x1006D, k % 2);
      label->FitToText();
      label->MoveTo({out ? 50 : 4, y - 3});
      s->Add(std::move(label));
      auto port = std::make_unique<PortComponent>();
      port->SetName(out ? "MonoOutput" + std::to_string(k - 2) : "MonoInput" + std::to_string(k));
      port->SetIntProperty(65837, 0);
      port->SetStringProperty(65838, port->GetName());
      port->SetIntProperty(65840, out ? 1 : 0);
      port->SetIntProperty(65841, k % 2);
      port->MoveTo({out ? 72 : 0, y + 4});
      (out ? outputs : inputs).push_back(s->AddPort(std::move(port)));
    }
    s->AddLabel(s->GetName(), 7, {0, 0});
    // The grid is 40 columns wide: i = 41 is column 1, row 1, at (250, 220).
    s->MoveTo({100 + 150 * (i % 40), 100 + 120 * (i / 40)});
    model->Add(std::move(s));
  }
  for (int i = 0; i < kLinks; ++i) {
    auto link = std::make_unique<LinkComponent>();
    link->SetName("Mono Pin");
    link->SetIntProperty(65737, 0);
    link->SetStringProperty(65738, "Mono Pin");
    link->SetStringProperty(65740, "");
    link->SetStringProperty(65741, "");
    link->m_arrowAtTarget = true;
    link->m_arrowLength = 10;
    link->m_arrowWidth = 7;
    // The unique_ptr is empty after the move, so the returned pointer is what the ends are
    // connected through.
    LinkComponent* l = model->Add(std::move(link));
    l->ConnectEnd(LinkEnd::source, outputs[i]);
    // Output i belongs to box i / 2 and input i + 2 to the box after it, so the boxes form a
    // chain. The remainder closes it: link 1998 runs from the last box to input 0 of the first.
    l->ConnectEnd(LinkEnd::target, inputs[(i + 2) % inputs.size()]);
  }
  return model;
}

// The model is built once, outside the timing. Each iteration gets an archive of its own, so the
// byte count is that of a single save.
void BM_SaveDiagram(benchmark::State& state) {
  auto model = BuildModel();
  std::size_t bytes = 0;
  for (auto _ : state) {
    CArchive ar(CArchive::store);
    model->Serialize(ar);
    bytes = ar.Buffer().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveDiagram)->Unit(benchmark::kMillisecond);

// The input comes from one untimed save of the same model. Serialize works in both directions, and
// the archive's mode decides whether it stores or loads.
void BM_LoadDiagram(benchmark::State& state) {
  auto model = BuildModel();
  CArchive out(CArchive::store);
  model->Serialize(out);
  const std::vector<std::uint8_t> bytes = out.Buffer();
  for (auto _ : state) {
    auto loaded = std::make_unique<Model>();
    CArchive in(CArchive::load, bytes);
    loaded->Serialize(in);
    if (in.IsFailed()) state.SkipWithError(in.GetErrorText().c_str());
    benchmark::DoNotOptimize(loaded->GetChildCount());
    state.PauseTiming();   // freeing the tree is not part of a load
    loaded.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadDiagram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
