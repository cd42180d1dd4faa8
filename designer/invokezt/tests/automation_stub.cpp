// zt-automation-stub: a stand-in for the program's automation object in the bridge's tests. It
// serves every method of the interface described by the introspection file, appends each call with
// its arguments to "calls.log" in $ZT_TEST_WORK, and answers with values that the tests know:
//   hr         0, or what the file "hr" in $ZT_TEST_WORK says: lines "Method code" or "* code"
//   s          "<out name>", followed by "=<first string argument>" when the method takes strings
//   i          -(1000 + k), n: -k, y: 200 + k, d: -(k + 0.25)   (k: position among the out values, from 1)
//   ad         [k + 0.5, -2.25, 1e300]; as: {"Gain1", "Mixer_10"}; an: {-1, 3, 32767}
// GetLayoutIOPinInfo answers the pin counts of the file "pins" ("inputs outputs", default "2 1").
// DemandRender mixes: output pin j, sample i = (j + 1) * the sum over input pins of their sample i;
// the file "render-count" makes it answer that many values instead.
// It writes its process id to "pid" and runs until the bus goes away.
#include "platform/xml/xmldoc.h"
#include "ztapp/automation/automationreg.h"

#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {


struct Arg {
    std::string name;
    std::string type;
};

struct Method {
    std::string name;
    std::vector<Arg> in;
    std::vector<Arg> out;  // after "hr"
};

std::string g_work;

std::string ReadFile(const std::string& name)
{
    std::ifstream f(g_work + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::int32_t ResultFor(const std::string& method)
{
    std::istringstream lines(ReadFile("hr"));
    std::string who;
    long long code = 0;
    std::int32_t result = 0;
    while (lines >> who >> code) {
        if (who == method) return static_cast<std::int32_t>(code);
        if (who == "*") result = static_cast<std::int32_t>(code);
    }
    return result;
}

std::string Number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void Serve(const Method& m, sdbus::MethodCall call)
{
    std::string line = m.name + "(";
    std::string firstString;
    bool hasString = false;
    std::int32_t count = 0;
    std::vector<double> samples;
    for (std::size_t i = 0; i < m.in.size(); ++i) {
        if (i) line += ",";
        const std::string& t = m.in[i].type;
        if (t == "y") { std::uint8_t v; call >> v; line += std::to_string(v); }
        else if (t == "n") { std::int16_t v; call >> v; line += std::to_string(v); }
        else if (t == "i") { std::int32_t v; call >> v; line += std::to_string(v); count = v; }
        else if (t == "d") { double v; call >> v; line += Number(v); }
        else if (t == "s") {
            std::string v;
            call >> v;
            line += "\"" + v + "\"";
            if (!hasString) firstString = v;
            hasString = true;
        } else if (t == "ad") {
            call >> samples;
            line += "[";
            for (std::size_t k = 0; k < samples.size(); ++k) line += (k ? " " : "") + Number(samples[k]);
            line += "]";
        }
    }
    line += ")\n";
    if (count < 0 || static_cast<std::size_t>(count) > samples.size()) count = static_cast<std::int32_t>(samples.size());
    std::ofstream(g_work + "/calls.log", std::ios::app) << line;

    int inputs = 2, outputs = 1;
    std::istringstream(ReadFile("pins")) >> inputs >> outputs;

    auto reply = call.createReply();
    reply << ResultFor(m.name);
    for (std::size_t k = 1; k <= m.out.size(); ++k) {
        const Arg& a = m.out[k - 1];
        const auto kk = static_cast<std::int32_t>(k);
        if (m.name == "GetLayoutIOPinInfo" && a.type == "i") {
            reply << std::int32_t(k == 1 ? inputs : outputs);
        } else if (m.name == "DemandRender") {
            const int frames = inputs > 0 ? count / inputs : 0;
            std::vector<double> out(inputs > 0 ? static_cast<std::size_t>(std::trunc(double(count) / inputs * outputs)) : 0);
            for (int j = 0; j < outputs; ++j)
                for (int s = 0; s < frames; ++s) {
                    double sum = 0;
                    for (int c = 0; c < inputs; ++c) sum += samples.at(static_cast<std::size_t>(c * frames + s));
                    out.at(static_cast<std::size_t>(j * frames + s)) = (j + 1) * sum;
                }
            const std::string wanted = ReadFile("render-count");
            if (!wanted.empty()) out.resize(std::stoul(wanted), 0.0);
            reply << out;
        } else if (a.type == "s") {
            reply << (hasString ? a.name + "=" + firstString : a.name);
        } else if (a.type == "i") {
            reply << std::int32_t(-(1000 + kk));
        } else if (a.type == "n") {
            reply << static_cast<std::int16_t>(-kk);
        } else if (a.type == "y") {
            reply << static_cast<std::uint8_t>(200 + kk);
        } else if (a.type == "d") {
            reply << -(kk + 0.25);
        } else if (a.type == "ad") {
            reply << std::vector<double>{kk + 0.5, -2.25, 1e300};
        } else if (a.type == "as") {
            reply << std::vector<std::string>{"Gain1", "Mixer_10"};
        } else if (a.type == "an") {
            reply << std::vector<std::int16_t>{-1, 3, 32767};
        }
    }
    reply.send();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string xmlPath;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--xml") xmlPath = argv[i + 1];
    const char* work = std::getenv("ZT_TEST_WORK");
    if (xmlPath.empty() || !work) {
        std::cerr << "usage: ZT_TEST_WORK=DIR zt-automation-stub --xml INTROSPECTION.xml\n";
        return 2;
    }
    g_work = work;

    zt::xml::ParseError error;
    auto doc = zt::xml::Document::Load(xmlPath, &error);
    if (!doc) {
        std::cerr << xmlPath << ":" << error.line << ": " << error.reason << "\n";
        return 2;
    }
    std::vector<zt::xml::Node> nodes;
    doc->SelectAll(std::string("//interface[@name='") + kZtAutomationInterface + "']/method", nodes);
    std::vector<Method> methods;
    for (const zt::xml::Node& n : nodes) {
        Method m;
        m.name = n.Attribute("name").value_or("");
        std::vector<zt::xml::Node> args;
        doc->SelectAll("arg", args, n);
        for (const zt::xml::Node& a : args) {
            Arg arg{a.Attribute("name").value_or(""), a.Attribute("type").value_or("")};
            if (a.Attribute("direction").value_or("in") == "in") m.in.push_back(arg);
            else if (arg.name != "hr") m.out.push_back(arg);
        }
        methods.push_back(std::move(m));
    }

    try {
        auto connection = sdbus::createSessionBusConnection();
        auto object = sdbus::createObject(*connection, kZtAutomationObjectPath);
        for (const Method& m : methods) {
            std::string in, out = "i";
            for (const Arg& a : m.in) in += a.type;
            for (const Arg& a : m.out) out += a.type;
            object->registerMethod(kZtAutomationInterface, m.name, in, out, [m](sdbus::MethodCall call) { Serve(m, std::move(call)); });
        }
        object->finishRegistration();
        std::ofstream(g_work + "/pid") << getpid() << "\n";
        connection->requestName(kZtAutomationBusName);
        connection->enterEventLoop();
    } catch (const sdbus::Error& e) {
        if (e.getName() == "org.freedesktop.DBus.Error.Disconnected") return 0;  // the bus has ended
        std::cerr << "zt-automation-stub: " << e.getName() << ": " << e.getMessage() << "\n";
        return 1;
    }
    return 0;
}
