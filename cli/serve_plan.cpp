/*
 * Turns a model into a JSON list of steps by a topological sort. RunPlan first copies the elements
 * into plain Process and Parameter records, then links each process that reads a variable to those
 * that write it, and takes processes off a queue once all their writers have been placed.
 * Variables are matched by object identity and not by name, so two variables of the same name stay
 * apart. The JSON is built last, from the finished order.
 */
#include "cli/serve_plan.h"

#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/bstr.h"

namespace ka::cli::serve {

namespace {

std::string NameOf(IUnknown* element) {
  auto e = QueryAs<IGPModelElement>(element);
  Bstr name;
  if (e) e->ElementName(name.Out());
  return name.Utf8();
}

std::string TextOf(IGPValue* value) {
  if (!value) return {};
  Bstr text;
  value->GetAsText(text.Out());
  return text.Utf8();
}

// The variable pointer owns nothing; it stays valid because RunPlan keeps a reference to the same
// object in its held list.
struct Parameter {
  std::string name;
  IUnknown* variable = nullptr;  // the model variable it holds, identity only
  std::string text;
  bool output = false;
};

struct Process {
  std::string name, tool;
  std::vector<Parameter> parameters;
};

}  // namespace

nlohmann::ordered_json RunPlan(IGPModel* model) {
  Bstr modelName;
  model->get_ModelName(modelName.Out());
  LONG count = 0;
  model->get_ElementCount(&count);
  std::vector<ComPtr<IUnknown>> held;  // keeps the identities alive
  std::vector<Process> processes;
  std::unordered_map<IUnknown*, std::string> variableNames;
  std::vector<IUnknown*> variableOrder;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    if (FAILED(model->get_Element(i, element.Put())) || !element) continue;
    ComPtr<IUnknown> id;
    element->QueryInterface(IUnknown::iid, id.PutVoid());
    // COM promises one IUnknown pointer for each object, whichever interface was asked, so these
    // pointers can be compared and used as map keys. Holding them also keeps a freed address from
    // being used again for another object.
    held.push_back(id);
    if (QueryAs<IGPModelVariable>(id.Get())) {
      variableNames.emplace(id.Get(), NameOf(id.Get()));
      variableOrder.push_back(id.Get());
      continue;
    }
    auto process = element.As<IGPModelProcess>();
    if (!process) continue;
    Process p;
    p.name = NameOf(id.Get());
    ComPtr<IGPTool> tool;
    Bstr toolName;
    if (SUCCEEDED(process->ProcessTool(tool.Put())) && tool) tool->get_Name(toolName.Out());
    p.tool = toolName.Utf8();
    ComPtr<IGPProcessParameters> params;
    if (SUCCEEDED(process->ProcessParameters(params.Put())) && params) {
      LONG n = 0;
      params->get_Count(&n);
      for (LONG k = 0; k < n; ++k) {
        ComPtr<IGPProcessParameter> param;
        // Compared with S_OK and not with FAILED, so a success code such as S_FALSE, which may
        // come without a parameter, is skipped too.
        if (params->ParameterAt(k, param.Put()) != S_OK || !param) continue;
        Parameter out;
        Bstr name;
        param->get_Name(name.Out());
        out.name = name.Utf8();
        // Starts as input, so a parameter whose direction is not filled in counts as one that is
        // read.
        LONG direction = GPParameterDirectionInput;
        param->get_Direction(&direction);
        out.output = direction == GPParameterDirectionOutput;
        ComPtr<IGPValue> value;
        if (param->ParameterValue(value.Put()) == S_OK && value) {
          ComPtr<IUnknown> vid;
          value->QueryInterface(IUnknown::iid, vid.PutVoid());
          // A parameter's value may itself be a model variable. Then the link is recorded and the
          // text comes from the value inside the variable; otherwise the value is a constant and
          // its own text is shown.
          if (auto variable = QueryAs<IGPModelVariable>(vid.Get())) {
            out.variable = vid.Get();
            held.push_back(vid);
            ComPtr<IGPValue> held_value;
            if (SUCCEEDED(variable->VariableValue(held_value.Put()))) out.text = TextOf(held_value.Get());
          } else {
            out.text = TextOf(value.Get());
          }
        }
        p.parameters.push_back(std::move(out));
      }
    }
    processes.push_back(std::move(p));
  }

  // Which processes write each variable, and which wait on which.
  std::unordered_map<IUnknown*, std::vector<std::size_t>> writers;
  for (std::size_t i = 0; i < processes.size(); ++i)
    for (const Parameter& param : processes[i].parameters)
      if (param.output && param.variable) writers[param.variable].push_back(i);
  std::vector<std::vector<std::size_t>> next(processes.size());
  std::vector<std::size_t> waiting(processes.size(), 0);
  for (std::size_t i = 0; i < processes.size(); ++i) {
    // A set, so that a writer met through several parameters counts once. If process 2 reads two
    // variables that process 0 writes, waiting[2] is 1 and next[0] names 2 once, and the count
    // comes down to zero exactly when process 0 is placed. A process that reads what it writes
    // does not wait on itself.
    std::set<std::size_t> before;
    for (const Parameter& param : processes[i].parameters) {
      if (param.output || !param.variable) continue;
      auto it = writers.find(param.variable);
      if (it == writers.end()) continue;
      for (std::size_t w : it->second)
        if (w != i) before.insert(w);
    }
    waiting[i] = before.size();
    for (std::size_t w : before) next[w].push_back(i);
  }
  // Ready processes in model order.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < processes.size(); ++i)
    if (waiting[i] == 0) ready.push(i);
  std::vector<std::size_t> order;
  // Steps count from 1. What still has -1 after the loop was never ready: it is part of a cycle or
  // waits behind one.
  std::vector<long> stepOf(processes.size(), -1);
  while (!ready.empty()) {
    // The smallest index comes out first, so processes that do not depend on each other keep the
    // order of the model and the same model gives the same plan.
    const std::size_t i = ready.top();
    ready.pop();
    stepOf[i] = static_cast<long>(order.size()) + 1;
    order.push_back(i);
    for (std::size_t j : next[i])
      if (--waiting[j] == 0) ready.push(j);
  }

  // A variable that a parameter holds but that was not among the model's elements has no entry,
  // and gets an empty name.
  auto variableName = [&](IUnknown* v) {
    auto it = variableNames.find(v);
    return it == variableNames.end() ? std::string() : it->second;
  };
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (std::size_t i : order) {
    const Process& p = processes[i];
    nlohmann::ordered_json inputs = nlohmann::ordered_json::array(), outputs = nlohmann::ordered_json::array();
    for (const Parameter& param : p.parameters) {
      nlohmann::ordered_json j = {{"parameter", param.name}};
      if (param.variable) j["variable"] = variableName(param.variable);
      j["text"] = param.text;
      if (!param.output) {
        // With several writers the latest step wins: writers at steps 1 and 3 give 3. Each of them
        // ran earlier, since this process waited for all. It stays null for a constant, for a
        // variable without a writer, and for one that this process alone writes.
        long from = -1;
        if (param.variable)
          if (auto it = writers.find(param.variable); it != writers.end())
            for (std::size_t w : it->second)
              if (w != i && stepOf[w] > from) from = stepOf[w];
        j["from"] = from < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(from);
        inputs.push_back(std::move(j));
      } else {
        outputs.push_back(std::move(j));
      }
    }
    steps.push_back({{"step", stepOf[i]},
                     {"process", p.name},
                     {"tool", p.tool},
                     {"inputs", std::move(inputs)},
                     {"outputs", std::move(outputs)}});
  }
  nlohmann::ordered_json cycle = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < processes.size(); ++i)
    if (stepOf[i] < 0) cycle.push_back(processes[i].name);
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  // Follows the order in which the model lists its variables, as the hash map of names has no
  // order of its own.
  for (IUnknown* v : variableOrder)
    if (!writers.count(v)) sources.push_back(variableName(v));
  return {{"model", modelName.Utf8()},
          {"steps", std::move(steps)},
          {"cycle", std::move(cycle)},
          {"sources", std::move(sources)}};
}

}  // namespace ka::cli::serve
