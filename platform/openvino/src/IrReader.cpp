// Reads the IR description: a small XML reader (elements and attributes; text,
// comments and declarations skipped) and the layer graph on top of it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <queue>
#include <set>
#include <sstream>

#include "ModelData.h"

namespace ov {

namespace {

// One parsed element with everything below it. Tags, attributes and text are copies, so the tree
// does not depend on the XML string it was read from. Children are held by value in the order they
// appear.
struct XmlElement {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::vector<XmlElement> children;
    std::string text;

    // Finds the first direct child with this tag; deeper descendants are not searched, and absence
    // gives null instead of an exception. The pointer refers into the children vector, so it is
    // valid only while this element lives and its children are left alone.
    const XmlElement* child(const std::string& name) const {
        for (const XmlElement& element : children) {
            if (element.tag == name) {
                return &element;
            }
        }
        return nullptr;
    }
    // For attributes the description must have. Where an attribute is optional, as with a port's
    // precision and names, parseModel searches the map itself.
    std::string attribute(const std::string& name) const {
        const auto it = attributes.find(name);
        if (it == attributes.end()) {
            throw Exception("IR: <" + tag + "> has no attribute " + name);
        }
        return it->second;
    }
};

// A recursive descent parser over one string with a single cursor, m_pos. Each helper starts at
// the cursor and leaves it just past what it consumed, so the order of the calls is the grammar.
// The cursor never moves beyond the end of the text, which startsWith relies on: compare accepts a
// position equal to the size but throws for a larger one.
class XmlReader {
public:
    explicit XmlReader(const std::string& text) : m_text(text) {}

    // Accepts exactly one root element. Since skipMisc runs on to the next '<', stray text around
    // the root is passed over, and the check below fails only when another tag follows it.
    XmlElement document() {
        skipMisc();
        XmlElement root = element();
        skipMisc();
        if (m_pos != m_text.size()) {
            fail("content after the root element");
        }
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw Exception("IR: malformed XML at offset " + std::to_string(m_pos) + ": " + what);
    }
    bool startsWith(const char* prefix) const { return m_text.compare(m_pos, std::strlen(prefix), prefix) == 0; }
    void skipSpace() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    void skipPast(const char* end) {
        const std::size_t found = m_text.find(end, m_pos);
        if (found == std::string::npos) {
            fail(std::string("missing ") + end);
        }
        m_pos = found + std::strlen(end);
    }
    // Declarations, comments, white space and text between elements.
    void skipMisc() {
        // One pass may uncover another item, such as a comment after the <?xml?> declaration, so
        // this repeats until the cursor is at a start tag, an end tag or the end of the text.
        // "<!--" has to be tested before "<!", because a comment may contain '>' and would
        // otherwise end too early.
        while (true) {
            while (m_pos < m_text.size() && m_text[m_pos] != '<') {
                ++m_pos;
            }
            if (startsWith("<?")) {
                skipPast("?>");
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<!")) {
                skipPast(">");
            } else {
                return;
            }
        }
    }
    std::string name() {
        const std::size_t start = m_pos;
        // The cast matters because isalnum is undefined for the negative values that a plain char
        // can hold for bytes outside ASCII.
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                         std::strchr("_-:.", m_text[m_pos]) != nullptr)) {
            ++m_pos;
        }
        if (m_pos == start) {
            fail("expected a name");
        }
        return m_text.substr(start, m_pos - start);
    }
    // Decodes the five predefined entities in a single pass. Decoded characters are not scanned
    // again, so "&amp;lt;" gives "&lt;" and not "<". An ampersand that starts none of the five, as
    // in "&#10;", stays in the output as written.
    static std::string unescape(const std::string& raw) {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            static const std::pair<const char*, char> entities[] = {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool matched = false;
            for (const auto& [entity, character] : entities) {
                if (raw.compare(i, std::strlen(entity), entity) == 0) {
                    out += character;
                    // The loop's own ++i accounts for the last character. For "&lt;" at position
                    // 0, i becomes 3 here and 4 on the next round, the first character after the
                    // entity.
                    i += std::strlen(entity) - 1;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                out += '&';
            }
        }
        return out;
    }
    // Reads one element with the cursor on its '<' and recurses for each child. The first loop
    // takes attributes until "/>" or ">", the second takes content until the matching end tag. On
    // return the cursor is just past the element, where the parent's loop continues.
    XmlElement element() {
        if (m_pos >= m_text.size() || m_text[m_pos] != '<') {
            fail("expected an element");
        }
        ++m_pos;
        XmlElement result;
        result.tag = name();
        while (true) {
            skipSpace();
            if (startsWith("/>")) {
                m_pos += 2;
                return result;
            }
            if (startsWith(">")) {
                ++m_pos;
                break;
            }
            std::string key = name();
            skipSpace();
            if (!startsWith("=")) {
                fail("expected = after attribute " + key);
            }
            ++m_pos;
            skipSpace();
            if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) {
                fail("expected a quoted value");
            }
            const char quote = m_text[m_pos++];
            const std::size_t end = m_text.find(quote, m_pos);
            if (end == std::string::npos) {
                fail("unterminated attribute value");
            }
            // The value runs to the next quote of the kind that opened it, so the other kind may
            // appear inside. Unescaping comes after the end is found, so an encoded &quot; cannot
            // end the value early.
            result.attributes[key] = unescape(m_text.substr(m_pos, end - m_pos));
            m_pos = end + 1;
        }
        while (true) {
            const std::size_t textStart = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '<') {
                ++m_pos;
            }
            result.text += unescape(m_text.substr(textStart, m_pos - textStart));
            // Comments between children are dropped here. What remains at the cursor is the end of
            // the text, "</" for this element's end tag, or the '<' of a child, and the three
            // cases below handle them in that order.
            skipMisc();
            if (m_pos >= m_text.size()) {
                fail("unterminated element " + result.tag);
            }
            if (startsWith("</")) {
                m_pos += 2;
                if (name() != result.tag) {
                    fail("mismatched end tag of " + result.tag);
                }
                skipSpace();
                if (!startsWith(">")) {
                    fail("expected >");
                }
                ++m_pos;
                return result;
            }
            result.children.push_back(element());
        }
    }

    // A reference, not a copy: the string must outlive the reader. parseModel satisfies this by
    // parsing its own parameter before moving it into the model.
    const std::string& m_text;
    std::size_t m_pos = 0;
};

// Maps both spellings found in the description to one type: "FP32" becomes "fp32" and then "f32",
// while "f32" from an element_type attribute passes straight through. The error message keeps the
// original spelling.
element::Type parseElementType(const std::string& text) {
    static const std::map<std::string, element::Type> types{
        {"boolean", element::boolean}, {"bf16", element::bf16}, {"f16", element::f16}, {"f32", element::f32},
        {"f64", element::f64},         {"i4", element::i4},     {"i8", element::i8},   {"i16", element::i16},
        {"i32", element::i32},         {"i64", element::i64},   {"u1", element::u1},   {"u4", element::u4},
        {"u8", element::u8},           {"u16", element::u16},   {"u32", element::u32}, {"u64", element::u64}};
    // Port precisions are written in upper case.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "fp32")
        lower = "f32";
    if (lower == "fp16")
        lower = "f16";
    if (lower == "fp64")
        lower = "f64";
    if (lower == "bool")
        lower = "boolean";
    const auto it = types.find(lower);
    if (it == types.end()) {
        throw Exception("IR: unknown element type " + text);
    }
    return it->second;
}

// Used for ids, ports, extents, offsets and sizes. stoll stops at the first character it cannot
// use, so comparing the used length with the text length is what rejects "12abc" (2 of 5
// characters). Empty or out-of-range text makes stoll throw, and that is turned into an
// ov::Exception.
std::size_t parseCount(const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        throw Exception("IR: not a number: " + text);
    }
    if (used != text.size() || value < 0) {
        throw Exception("IR: not a count: " + text);
    }
    return static_cast<std::size_t>(value);
}

// "1,4" or "?,4"; empty for a scalar.
std::vector<std::int64_t> parseShapeText(const std::string& text) {
    std::vector<std::int64_t> dims;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        if (item.empty()) {
            continue;
        }
        // Both spellings of an unknown extent become -1, so "?,4" gives {-1, 4}. They are tested
        // before parseCount, which rejects negative numbers; any other negative extent therefore
        // fails there.
        dims.push_back(item == "?" || item == "-1" ? -1 : static_cast<std::int64_t>(parseCount(item)));
    }
    return dims;
}

// The <dim> children of a port.
PartialShape portShape(const XmlElement& port) {
    std::vector<Dimension> dims;
    for (const XmlElement& dim : port.children) {
        if (dim.tag != "dim") {
            continue;
        }
        const std::vector<std::int64_t> value = parseShapeText(dim.text);
        if (value.size() != 1) {
            throw Exception("IR: a <dim> needs one value");
        }
        dims.emplace_back(value[0]);
    }
    return PartialShape(dims);
}

class OpNode : public Node {
public:
    OpNode(std::string friendlyName, std::string typeName) : Node(std::move(friendlyName), std::move(typeName)) {}
};

// Admission list for the reader: parseModel rejects a layer whose type is not here before reading
// its ports. Of these types, only Const, Parameter and Result get further handling in parseModel;
// the others are stored with their attributes as they stand.
const std::set<std::string>& knownOperations() {
    static const std::set<std::string> known{"Parameter", "Const",     "Result",  "MatMul", "Add",
                                             "Subtract",  "Multiply",  "Sigmoid", "Relu",   "Tanh",
                                             "Concat",    "ReadValue", "Assign"};
    return known;
}

}  // namespace

// Works in phases that depend on each other: collect the layers, bind edges to input ports, sort
// the graph, then build layers and nodes in execution order. Until the sort, layers are numbered
// by their place in the description; in the finished model, by their place in the execution order.
// The two vectors model->layers and model->nodes stay parallel, so one index serves both.
std::shared_ptr<const ModelData> parseModel(std::string xml, std::vector<unsigned char> weights) {
    const XmlElement net = XmlReader(xml).document();
    if (net.tag != "net") {
        throw Exception("IR: the root element is not <net>");
    }
    const XmlElement* layersElement = net.child("layers");
    const XmlElement* edgesElement = net.child("edges");
    if (layersElement == nullptr || edgesElement == nullptr) {
        throw Exception("IR: <net> needs <layers> and <edges>");
    }

    // A layer before its edges are known. inputPorts runs parallel to layer.inputShapes, and
    // outputPorts to outputInfo, so an index found by port id also selects the shape or the port
    // information.
    struct Parsed {
        Layer layer;
        std::vector<std::size_t> inputPorts;
        std::vector<std::size_t> outputPorts;
        std::vector<Node::PortInfo> outputInfo;
    };
    std::vector<Parsed> parsed;
    std::map<std::size_t, std::size_t> byId;
    for (const XmlElement& element : layersElement->children) {
        if (element.tag != "layer") {
            continue;
        }
        Parsed entry;
        entry.layer.name = element.attribute("name");
        entry.layer.type = element.attribute("type");
        if (knownOperations().count(entry.layer.type) == 0) {
            throw Exception("IR: operation type " + entry.layer.type + " is not supported");
        }
        if (const XmlElement* data = element.child("data")) {
            entry.layer.data = data->attributes;
        }
        if (const XmlElement* input = element.child("input")) {
            for (const XmlElement& port : input->children) {
                entry.inputPorts.push_back(parseCount(port.attribute("id")));
                // An input port without dimensions is recorded as fully dynamic, because portShape
                // alone would make it a scalar. Output ports below take the scalar reading.
                const bool declared = port.child("dim") != nullptr;
                entry.layer.inputShapes.push_back(declared ? portShape(port) : PartialShape::dynamic());
            }
        }
        if (const XmlElement* output = element.child("output")) {
            for (const XmlElement& port : output->children) {
                entry.outputPorts.push_back(parseCount(port.attribute("id")));
                Node::PortInfo info;
                const auto precision = port.attributes.find("precision");
                info.type = precision != port.attributes.end() ? parseElementType(precision->second) : element::f32;
                info.shape = portShape(port);
                const auto names = port.attributes.find("names");
                if (names != port.attributes.end()) {
                    std::stringstream stream(names->second);
                    std::string name;
                    while (std::getline(stream, name, ',')) {
                        if (!name.empty()) {
                            info.names.insert(name);
                            // The set does not keep the written order, so the first name is saved
                            // separately: "out,alias" gives anyName "out".
                            if (info.anyName.empty()) {
                                info.anyName = name;
                            }
                        }
                    }
                }
                entry.outputInfo.push_back(std::move(info));
            }
        }
        const std::size_t id = parseCount(element.attribute("id"));
        // parsed.size() is the index this layer receives from the push_back below. Edges refer to
        // ids, which may be sparse or unordered, and this map turns them into indices.
        if (!byId.emplace(id, parsed.size()).second) {
            throw Exception("IR: two layers with id " + std::to_string(id));
        }
        parsed.push_back(std::move(entry));
    }

    // Each input port's producer.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> sources(parsed.size());
    // A separate flag is needed because an unset source is {0, 0}, which looks just like a real
    // link to the first port of the first layer.
    std::vector<std::vector<bool>> bound(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        sources[i].resize(parsed[i].inputPorts.size());
        bound[i].assign(parsed[i].inputPorts.size(), false);
    }
    for (const XmlElement& edge : edgesElement->children) {
        if (edge.tag != "edge") {
            continue;
        }
        const auto from = byId.find(parseCount(edge.attribute("from-layer")));
        const auto to = byId.find(parseCount(edge.attribute("to-layer")));
        if (from == byId.end() || to == byId.end()) {
            throw Exception("IR: an edge names a missing layer");
        }
        const auto& outPorts = parsed[from->second].outputPorts;
        const auto& inPorts = parsed[to->second].inputPorts;
        // Edges name port ids, while the rest of the code uses positions in the port list. With
        // input ports 0 and 1 and an output port with id 2, from-port 2 resolves to output index
        // 0.
        const auto outIt = std::find(outPorts.begin(), outPorts.end(), parseCount(edge.attribute("from-port")));
        const auto inIt = std::find(inPorts.begin(), inPorts.end(), parseCount(edge.attribute("to-port")));
        if (outIt == outPorts.end() || inIt == inPorts.end()) {
            throw Exception("IR: an edge names a missing port");
        }
        const auto inIndex = static_cast<std::size_t>(inIt - inPorts.begin());
        sources[to->second][inIndex] = {from->second, static_cast<std::size_t>(outIt - outPorts.begin())};
        bound[to->second][inIndex] = true;
    }
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (std::find(bound[i].begin(), bound[i].end(), false) != bound[i].end()) {
            throw Exception("IR: an input of layer " + parsed[i].layer.name + " is not connected");
        }
    }

    // Execution order: producers before consumers, otherwise the description's order.
    std::vector<std::size_t> pending(parsed.size(), 0);
    std::vector<std::vector<std::size_t>> consumers(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // Counts input ports, not distinct producers. An Add that reads the same layer twice
        // starts at 2 and is listed twice among that layer's consumers, so both decrements happen
        // and it still becomes ready exactly once.
        pending[i] = sources[i].size();
        for (const auto& source : sources[i]) {
            consumers[source.first].push_back(i);
        }
    }
    // std::greater makes this a min-heap: of all layers that are ready, the one described first
    // runs next, which makes the order deterministic.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (pending[i] == 0) {
            ready.push(i);
        }
    }
    std::vector<std::size_t> order;
    while (!ready.empty()) {
        const std::size_t next = ready.top();
        ready.pop();
        order.push_back(next);
        for (const std::size_t consumer : consumers[next]) {
            if (--pending[consumer] == 0) {
                ready.push(consumer);
            }
        }
    }
    // Layers on a cycle, and those fed by one, never reach zero pending inputs and so never enter
    // the order.
    if (order.size() != parsed.size()) {
        throw Exception("IR: the layer graph has a cycle");
    }
    // The inverse of order: order maps an execution place to a description index, position maps
    // back. It is needed to rewrite the sources, which still hold description indices.
    std::vector<std::size_t> position(parsed.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        position[order[i]] = i;
    }

    auto model = std::make_shared<ModelData>();
    for (const std::size_t index : order) {
        Parsed& entry = parsed[index];
        Layer layer = std::move(entry.layer);
        for (const auto& [producer, port] : sources[index]) {
            layer.sources.emplace_back(position[producer], port);
        }
        if (layer.type == "Const") {
            layer.constType = parseElementType(layer.data.at("element_type"));
            for (const std::int64_t dim : parseShapeText(layer.data.at("shape"))) {
                if (dim < 0) {
                    throw Exception("IR: constant " + layer.name + " has a dynamic shape");
                }
                layer.constShape.push_back(static_cast<std::size_t>(dim));
            }
            const std::size_t offset = parseCount(layer.data.at("offset"));
            const std::size_t size = parseCount(layer.data.at("size"));
            std::size_t count = 1;
            for (const std::size_t extent : layer.constShape) {
                count *= extent;
            }
            // An empty shape leaves count at 1, so a scalar takes 4 bytes, and shape 2,3 takes 24.
            // The offset is compared first so that the unsigned subtraction after it cannot wrap
            // around.
            if (layer.constType != element::f32 || size != count * 4 || offset > weights.size() ||
                size > weights.size() - offset) {
                throw Exception("IR: constant " + layer.name + " does not match the weights");
            }
            layer.constValues.resize(count);
            // The values are copied out of the byte buffer, so the offset needs no particular
            // alignment and the layer does not refer to the weights vector.
            std::memcpy(layer.constValues.data(), weights.data() + offset, size);
        }
        auto node = std::make_shared<OpNode>(layer.name, layer.type);
        // Must come before the Parameter branch, which overwrites the type and shape of port 0 in
        // this same list but keeps its names.
        ModelAccess::outputs(*node) = std::move(entry.outputInfo);
        if (layer.type == "Parameter") {
            // A parameter's port carries its declared type and shape.
            const element::Type type = parseElementType(layer.data.at("element_type"));
            std::vector<Dimension> dims;
            for (const std::int64_t dim : parseShapeText(layer.data.at("shape"))) {
                dims.emplace_back(dim);
            }
            auto& ports = ModelAccess::outputs(*node);
            if (ports.empty()) {
                throw Exception("IR: parameter " + layer.name + " has no output port");
            }
            ports[0].type = type;
            ports[0].shape = PartialShape(dims);
            // The size is the index this layer gets from the push_back at the end of the loop
            // body, so the index has to be recorded before that call.
            model->parameters.push_back(model->layers.size());
        } else if (layer.type == "Result") {
            if (layer.sources.size() != 1) {
                throw Exception("IR: result " + layer.name + " needs one input");
            }
            model->results.push_back(model->layers.size());
        }
        model->layers.push_back(std::move(layer));
        model->nodes.push_back(std::move(node));
    }
    // Parameters and results keep the order of the description.
    const auto byDescription = [&](std::size_t a, std::size_t b) { return order[a] < order[b]; };
    // The lists hold execution places, and order[] turns them back into description indices for
    // comparison. With Result 0 reading Relu 3, Parameter 1, and Result 2 reading Parameter 1, the
    // order is 1, 2, 3, 0. The results are collected as places 1 and 3 and sorted to 3, 1, since
    // order[3] is 0 and order[1] is 2.
    std::sort(model->parameters.begin(), model->parameters.end(), byDescription);
    std::sort(model->results.begin(), model->results.end(), byDescription);
    // Numbers parameters and results separately, each from 0. This has to follow the sorts, since
    // the number is the position in the sorted list.
    for (const std::vector<std::size_t>* ports : {&model->parameters, &model->results}) {
        for (std::size_t port = 0; port < ports->size(); ++port) {
            model->layers[(*ports)[port]].port = port;
        }
    }
    // A result's port is the port it reads.
    for (const std::size_t result : model->results) {
        const auto [producer, port] = model->layers[result].sources[0];
        // Copies the producer's whole port information, names included, and replaces whatever the
        // result layer itself declared. For a result that reads a parameter directly, this picks
        // up the type and shape set from the parameter's attributes.
        ModelAccess::outputs(*model->nodes[result]) = {ModelAccess::outputs(*model->nodes[producer]).at(port)};
    }
    if (model->parameters.empty() || model->results.empty()) {
        throw Exception("IR: a model needs at least one parameter and one result");
    }
    // Moved last: the parser read from xml and the constants were copied from weights, and nothing
    // still refers to either local once the strings and values have been copied.
    model->xml = std::move(xml);
    model->weights = std::move(weights);
    return model;
}

}  // namespace ov
